// Update passes with a trusted public key: a signed release installs with its signature; a
// list that is unsigned, changed, signed with another key or older than the installed one is
// refused before anything is downloaded; a file forged to match its CRC-32 never reaches the
// disk. Without a key nothing of this is asked for.
#include "tests/updater/UpdaterFixture.h"

#include "tests/support/Crc32Forge.h"
#include "tests/support/NginxServer.h"
#include "vestra/tools/packer/Signing.h"
#include "vestra/update/Sha256.h"
#include "vestra/update/Signature.h"

namespace updatertest {
namespace {

using Strings = std::vector<std::string>;

const std::map<std::string, std::string> kV1 = {{"Assets/Game/hello.txt", "hello v1"},
                                                {"Assets/Game/UI/title.txt", "title v1"}};
const std::map<std::string, std::string> kV2 = {{"Assets/Game/hello.txt", "hello v2, longer"},
                                                {"Assets/Game/UI/title.txt", "title v1"}};
const std::string kVer = "/hot/DLC/Linux/ver";
const std::string kSig = "/hot/DLC/Linux/ver.sig";

// Every file below a directory and its conten
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = vestra::test::ReadFile(entry.path());
  return files;
}

class UpdaterSigningTest : public UpdaterTest {
 protected:
  Release Signed(const std::string& name, int version, const std::map<std::string, std::string>& files,
                 const Tessel::SigningKey& by) {
    Release r = Build(name, version, files);
    Tessel::SignRelease(r.dir.string(), by);
    return r;
  }
  // The state after a completed pass of `r`: its list (and signature) and its disk.
  void Install(const Release& r) {
    fs::create_directories(Dlc(""));
    for (const char* name : {"ver", "res", "ver.sig"})
      if (fs::exists(r.dir / name)) fs::copy_file(r.dir / name, Dlc(name), fs::copy_options::overwrite_existing);
  }
  Tessel::Updater* MakeTrustingUpdater(const Tessel::SigningKey& trusted) {
    const std::string pem = trusted.PublicPem();
    return MakeUpdater([&](Tessel::Updater& u) { u.publicKey = pem; });
  }
  // The paths requested since `from` (an index into the server's requests).
  Strings PathsSince(size_t from) const {
    Strings all = ServerPaths();
    return Strings(all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end());
  }

  Tessel::SigningKey key = Tessel::SigningKey::Generate();
};

TEST_F(UpdaterSigningTest, ASignedReleaseInstallsWithItsSignatureAndTheNextOneDownloadsWhatChanged) {
  Release v1 = Signed("v1", 1, kV1, key);
  Publish(v1);
  MakeTrustingUpdater(key);
  ASSERT_TRUE(RunToHandOver());
  ASSERT_EQ(handedOver.size(), 1u) << (Prompt() ? Prompt()->content() : "");
  Strings first = ServerPaths();
  ASSERT_EQ(first.size(), 3u);
  std::sort(first.begin(), first.begin() + 2);  // the list and its signature are asked for at once
  EXPECT_EQ(first, (Strings{kVer, kSig, "/hot/DLC/Linux/res"}));
  EXPECT_EQ(vestra::test::ReadFile(Dlc("ver")), v1.Read("ver"));
  EXPECT_EQ(vestra::test::ReadFile(Dlc("ver.sig")), v1.Read("ver.sig")) << "the installed list keeps its signature";
  EXPECT_FALSE(DlcHas("ver.sig.new"));
  // The downloads check the signed digests.
  ASSERT_EQ(downloader->downloads().size(), 1u);
  EXPECT_EQ(downloader->downloads()[0]->sha256, Tessel::Sha256::Text(*Tessel::Sha256::OfFile((v1.dir / "res").string())));

  Release v2 = Signed("v2", 2, kV2, key);
  Publish(v2);
  SetUp();
  const size_t mark = server_.Requests().size();
  // Whole files only: the patch list's request is UpdaterPatchTest's.
  MakeTrustingUpdater(key)->usePatches = false;
  ASSERT_TRUE(RunToHandOver());
  ASSERT_EQ(handedOver.size(), 1u) << (Prompt() ? Prompt()->content() : "");
  Strings paths = PathsSince(mark);
  ASSERT_EQ(paths.size(), 4u);
  // The list and its signature are asked for at once, then the two files download side by side
  // (maxDownloads): each pair reaches the server in either order.
  std::sort(paths.begin(), paths.begin() + 2);
  std::sort(paths.begin() + 2, paths.end());
  EXPECT_EQ(paths, (Strings{kVer, kSig, "/hot/DLC/Linux/assets_game.oriel3d", "/hot/DLC/Linux/manifest.oriel3d"}));
  EXPECT_EQ(vestra::test::ReadFile(Dlc("ver.sig")), v2.Read("ver.sig"));
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer");
}

// The same through nginx with the shipped site configuration (deploy/nginx/): ranges, the hash
// text in the query, the revalidated list and signature.
TEST_F(UpdaterSigningTest, ASignedUpdateThroughTheShippedNginxSite) {
  Release v1 = Signed("v1", 1, kV1, key);
  Release v2 = Signed("v2", 2, kV2, key);
  Install(v1);
  Publish(v2);
  vestra::test::NginxServer nginx(root_ / "server");
  MakeUpdater([&](Tessel::Updater& u) {
    u.publicKey = key.Public().Hex();
    u.baseURL = nginx.Url("/hot/DLC/");
  });
  ASSERT_TRUE(RunToHandOver());
  ASSERT_EQ(handedOver.size(), 1u) << (Prompt() ? Prompt()->content() : "") << nginx.ErrorLog();
  Strings downloaded;
  for (const auto& d : downloader->downloads()) downloaded.push_back(d->name);
  EXPECT_EQ(downloaded, (Strings{"assets_game.oriel3d", "manifest.oriel3d"}));
  EXPECT_EQ(vestra::test::ReadFile(Dlc("ver")), v2.Read("ver"));
  EXPECT_EQ(vestra::test::ReadFile(Dlc("ver.sig")), v2.Read("ver.sig"));
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer");
}

// A list that is refused leaves everything as it was: no download starts, no file of the
// data directory changes, and the prompt is the one of an unreadable lis
TEST_F(UpdaterSigningTest, ListsThatAreUnsignedChangedSignedWithAnotherKeyOrOlderAreRefused) {
  const Tessel::SigningKey other = Tessel::SigningKey::Generate();
  struct Case {
    const char* what;
    std::function<void()> prepare;  // installs and publishes
    std::string trusted;                                // the publicKey setting; "" = the key's PEM
    std::string reason;                                 // in the error line
  };
  const Case cases[] = {
      {"no signature on the server",
       [this] { Publish(Build("v1", 1, kV1)); }, "",
       "is refused: the server has no signature for it (" },
      {"the version number raised on the server",
       [this] {
         Release v1 = Signed("v1", 1, kV1, key);
         Publish(v1);
         std::string ver = v1.Read("ver");
         ver[0] = 5;
         vestra::test::WriteFile(root_ / "server/hot/DLC/Linux/ver", ver);
       }, "", "the version list does not match its signature"},
      {"a digest of the signature changed",
       [this] {
         Release v1 = Signed("v1", 1, kV1, key);
         Publish(v1);
         std::string sig = v1.Read("ver.sig");
         sig[Tessel::VersionSignature::kHeaderSize] ^= 1;
         vestra::test::WriteFile(root_ / "server/hot/DLC/Linux/ver.sig", sig);
       }, "", "its signature does not verify"},
      {"signed with another key",
       [&] { Publish(Signed("v1", 1, kV1, other)); }, "",
       "it was signed with another key (key id " + Tessel::Sha256::Text(other.Public().Id()).substr(0, 16)},
      {"an older signed list served again",
       [this] {
         Release v1 = Signed("v1", 1, kV1, key);
         Release v2 = Signed("v2", 2, kV2, key);
         Install(v2);
         Publish(v1);
       }, "", "its version 1 is below the installed version 2 (an older signed list served again)"},
      {"a public key that cannot be read",
       [this] { Publish(Signed("v1", 1, kV1, key)); }, "not a key",
       "the Updater's publicKey setting cannot be used (a public key is a PEM block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    fs::remove_all(root_ / "writable");
    fs::remove_all(root_ / "server/hot/DLC/Linux");
    c.prepare();
    const auto before = Snapshot(root_ / "writable/DLC");
    const size_t mark = server_.Requests().size();
    platform::engine::ConsoleCapture capture;
    const std::string trusted = c.trusted.empty() ? key.PublicPem() : c.trusted;
    MakeUpdater([&](Tessel::Updater& u) { u.publicKey = trusted; });
    ASSERT_TRUE(RunToHandOver());
    auto box = Prompt();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->content(), "Version file loading failed.");
    EXPECT_EQ(box->okText() + "/" + box->noText(), "Retry/Quit");
    EXPECT_EQ(updater->failure(), Tessel::PassFailure::Verification);
    EXPECT_TRUE(handedOver.empty());
    EXPECT_TRUE(capture.Contains("Updater: the server's version list " + server_.Url(kVer) + " is refused: ")) << c.what;
    EXPECT_TRUE(capture.Contains(c.reason)) << c.what;
    EXPECT_TRUE(capture.Contains(". Nothing is downloaded; ")) << c.what;
    for (const std::string& path : PathsSince(mark)) EXPECT_TRUE(path == kVer || path == kSig) << path << " was fetched";
    EXPECT_EQ(downloader->downloads().size(), 0u);
    auto after = Snapshot(root_ / "writable/DLC");
    after.erase("repair");
    EXPECT_EQ(after, before) << "the data directory changed";

    // Retry asks again, and is refused again.
    box->HandleEvent(MessageBox::EventId::Ok);
    ASSERT_TRUE(RunUntil([&] { return Prompt() != nullptr; }));
    EXPECT_EQ(Prompt()->content(), "Version file loading failed.");
    EXPECT_TRUE(handedOver.empty());
    MessageBox::Dispose();
    TearDown();
  }
}

// CRC-32 is linear: a changed file whose last 4 bytes restore its CRC matches the list's hash
// text and length. The signed SHA-256 refuses it: retried with the backoff, never moved into
// place, and the pass ends in the download prompt with the installed version kep
TEST_F(UpdaterSigningTest, AFileForgedToMatchItsCrcNeverReachesTheDisk) {
  struct Case {
    const char* what;
    bool installV1;     // v1 installed: the changed bundle is downloaded loose and folded
    std::string forge;  // the file of v2 changed on the server
  } cases[] = {
      {"a changed bundle", true, "assets_game.oriel3d"},
      {"the whole data file of a first start", false, "res"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    fs::remove_all(root_ / "writable");
    fs::remove_all(root_ / "server/hot/DLC/Linux");
    Release v1 = Signed("v1", 1, kV1, key);
    Release v2 = Signed("v2", 2, kV2, key);
    if (c.installV1) Install(v1);
    Publish(v2);
    const std::string original = v2.Read(c.forge);
    std::string forged = original;
    forged[forged.size() / 2] ^= 0x01;
    vestra::test::ForgeCrc32(forged, vestra::test::Crc32(original));
    ASSERT_EQ(Tessel::Utility::GetCRC32Hash(std::string_view(forged)), Tessel::Utility::GetCRC32Hash(std::string_view(original)));
    const std::string path = "/hot/DLC/Linux/" + c.forge;
    vestra::test::WriteFile(root_ / ("server" + path), forged);
    const auto before = Snapshot(root_ / "writable/DLC");

    platform::engine::ConsoleCapture capture;
    MakeTrustingUpdater(key);
    downloader->backoff.random = [] { return 1.0f; };
    ASSERT_TRUE(RunUntil([&] { return Prompt() != nullptr; }, 0.02, 2000));
    EXPECT_EQ(Prompt()->content(), "Resource download timeout!");
    EXPECT_EQ(updater->failure(), Tessel::PassFailure::Verification);
    EXPECT_EQ(server_.RequestCount(path), 5u) << "one try and four retries";
    EXPECT_TRUE(capture.Contains(std::string(Tessel::Download::kSha256Mismatch) + "expected " +
                                 Tessel::Sha256::Text(Tessel::Sha256::Of(std::string_view(original)))));
    EXPECT_TRUE(capture.Contains("it was changed after the release was signed. Nothing of it was installed"));
    auto after = Snapshot(root_ / "writable/DLC");
    for (const auto& [name, content] : after)
      EXPECT_EQ(content.find(forged.substr(forged.size() / 2 - 8, 16)), std::string::npos) << name << " holds the forged bytes";
    for (const char* name : {"ver", "res", "ver.sig"}) {
      auto was = before.find(name);
      auto is = after.find(name);
      EXPECT_EQ(was == before.end() ? std::string("<none>") : was->second, is == after.end() ? std::string("<none>") : is->second)
          << name << " changed";
    }
    MessageBox::Dispose();
    TearDown();
  }
}

// A loose file that matches the signed list by its CRC-32 but that no record of an earlier pass
// vouches for (written by anyone, or left by a pass without a key) is not taken on its CRC-32
// with a key: without its signed SHA-256 it is fetched again, and the forged bytes never reach
// the disk, the loose records or the game.
TEST_F(UpdaterSigningTest, ALooseFileForgedToMatchItsCrcIsFetchedAgain) {
  struct Case {
    const char* what;
    float foldShare;  // 0: the pass folds into the disk; else its files stay loose
  } cases[] = {{"folded", 0.0f}, {"kept loose", 0.99f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    fs::remove_all(root_ / "writable");
    fs::remove_all(root_ / "server/hot/DLC/Linux");
    Release v1 = Signed("v1", 1, kV1, key);
    Release v2 = Signed("v2", 2, kV2, key);
    Install(v1);
    Publish(v2);
    const std::string name = "assets_game.oriel3d";
    const std::string original = v2.Read(name);
    std::string forged = original;
    forged[forged.size() / 2] ^= 0x01;
    vestra::test::ForgeCrc32(forged, vestra::test::Crc32(original));
    ASSERT_EQ(Tessel::Utility::GetCRC32Hash(std::string_view(forged)), Tessel::Utility::GetCRC32Hash(std::string_view(original)));
    vestra::test::WriteFile(Dlc(name), forged);

    MakeTrustingUpdater(key);
    const float share = c.foldShare;
    updater->foldShare = share;
    ASSERT_TRUE(RunToHandOver());
    ASSERT_EQ(handedOver.size(), 1u) << (Prompt() ? Prompt()->content() : "");
    bool fetched = false;
    for (const auto& d : downloader->downloads()) fetched = fetched || d->name == name;
    EXPECT_TRUE(fetched) << "the forged loose file is fetched again";
    auto after = Snapshot(root_ / "writable/DLC");
    for (const auto& [file, content] : after)
      EXPECT_EQ(content.find(forged.substr(forged.size() / 2 - 8, 16)), std::string::npos) << file << " holds the forged bytes";
    EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer");
    MessageBox::Dispose();
    TearDown();
  }
}

// A record vouches for its file by length and CRC-32, and a pass without a key writes records
// for what it checked by CRC-32 alone. When a key is set later, a forged file such a pass took
// (kept loose with a record, or folded into the disk) is found by its signed SHA-256 on the first
// pass with the key and fetched again; once that pass completes, the next one checks nothing
// again and fetches nothing.
TEST_F(UpdaterSigningTest, RecordsWrittenWithoutAKeyAreCheckedByTheSignedSha256OnceAKeyIsSet) {
  struct Case {
    const char* what;
    float foldShare;  // of the pass without a key: 0 folds its download into the disk
  } cases[] = {{"folded into the disk", 0.0f}, {"kept loose with a record", 0.99f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    fs::remove_all(root_ / "writable");
    fs::remove_all(root_ / "server/hot/DLC/Linux");
    // v1 installed by a pass with the key, which leaves its records stamped as checked under it.
    Publish(Signed("v1", 1, kV1, key));
    MakeTrustingUpdater(key);
    ASSERT_TRUE(RunToHandOver());
    ASSERT_EQ(handedOver.size(), 1u) << (Prompt() ? Prompt()->content() : "");
    // A pass without a key takes a v2 whose bundle was forged to keep its CRC-32.
    SetUp();
    Release v2 = Signed("v2", 2, kV2, key);
    const std::string name = "assets_game.oriel3d";
    const std::string original = v2.Read(name);
    std::string forged = original;
    forged[forged.size() / 2] ^= 0x01;
    vestra::test::ForgeCrc32(forged, vestra::test::Crc32(original));
    Publish(v2);
    vestra::test::WriteFile(root_ / ("server/hot/DLC/Linux/" + name), forged);
    const float share = c.foldShare;
    // No version kept on trial: a kept version defers the fold (docs/releasing.md).
    MakeUpdater([&](Tessel::Updater& u) {
      u.foldShare = share;
      u.trialStarts = 0;
    });
    ASSERT_TRUE(RunToHandOver());
    ASSERT_EQ(handedOver.size(), 1u) << (Prompt() ? Prompt()->content() : "");
    ASSERT_EQ(fs::exists(Dlc(name)), c.foldShare > 0) << "the forged bundle is installed as the case says";

    // The genuine release, and a key.
    vestra::test::WriteFile(root_ / ("server/hot/DLC/Linux/" + name), original);
    SetUp();
    platform::engine::ConsoleCapture capture;
    MakeTrustingUpdater(key);
    updater->foldShare = 0;
    ASSERT_TRUE(RunToHandOver());
    ASSERT_EQ(handedOver.size(), 1u) << (Prompt() ? Prompt()->content() : "");
    Strings downloaded;
    for (const auto& d : downloader->downloads()) downloaded.push_back(d->name);
    EXPECT_EQ(downloaded, Strings{name}) << "only the forged bundle is fetched again";
    EXPECT_TRUE(capture.Contains("Updater: the installed copy of " + name +
                                 " matches the version list by its CRC-32 but not by its signed SHA-256; downloading it again"));
    for (const auto& [file, content] : Snapshot(root_ / "writable/DLC"))
      EXPECT_EQ(content.find(forged.substr(forged.size() / 2 - 8, 16)), std::string::npos) << file << " holds the forged bytes";
    EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer");

    // Checked once: the next pass with the key finds everything in place.
    SetUp();
    platform::engine::ConsoleCapture again;
    MakeTrustingUpdater(key);
    ASSERT_TRUE(RunToHandOver());
    ASSERT_EQ(handedOver.size(), 1u);
    EXPECT_TRUE(downloader->downloads().empty());
    EXPECT_FALSE(again.Contains("downloading it again"));
    MessageBox::Dispose();
    TearDown();
  }
}

// Without a key nothing asks for a signature; with or without one the version list is asked for
// past every cache ("Cache-Control: no-cache"), and content URLs name their conten
TEST_F(UpdaterSigningTest, TheVersionListIsRevalidatedAndContentURLsCarryTheirHashText) {
  Release v1 = Build("v1", 1, kV1);
  Publish(v1);
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  ASSERT_EQ(handedOver.size(), 1u);
  EXPECT_EQ(ServerPaths(), (Strings{kVer, "/hot/DLC/Linux/res"})) << "no signature is asked for";
  auto header = [](const vestra::test::SeenRequest& r, const std::string& name) {
    for (const auto& [n, v] : r.headers)
      if (Tessel::Utility::EqualsIgnoreCase(n, name)) return v;
    return std::string("<none>");
  };
  EXPECT_EQ(header(server_.Requests(kVer).at(0), "Cache-Control"), "no-cache");
  EXPECT_EQ(header(server_.Requests("/hot/DLC/Linux/res").at(0), "Cache-Control"), "<none>");
  ASSERT_EQ(downloader->downloads().size(), 1u);
  const std::string hash = Tessel::Utility::GetCRC32Hash(std::string_view(v1.Read("res")));
  EXPECT_EQ(downloader->downloads()[0]->url, server_.Url("/hot/DLC/Linux/res?v=" + hash));
  EXPECT_EQ(downloader->downloads()[0]->sha256, "");

  SetUp();
  fs::remove_all(root_ / "writable");
  Tessel::SignRelease(v1.dir.string(), key);
  Publish(v1);
  const size_t mark = server_.Requests().size();
  MakeTrustingUpdater(key);
  ASSERT_TRUE(RunToHandOver());
  ASSERT_EQ(handedOver.size(), 1u);
  auto requests = server_.Requests();
  ASSERT_GE(requests.size(), mark + 2);
  // The list and its signature are asked for at once, in either order.
  Strings first = {requests[mark].path, requests[mark + 1].path};
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (Strings{kVer, kSig}));
  EXPECT_EQ(header(requests[mark], "Cache-Control"), "no-cache");
  EXPECT_EQ(header(requests[mark + 1], "Cache-Control"), "no-cache");
}

}  // namespace
}  // namespace updatertest
