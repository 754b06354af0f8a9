// Update passes that take byte-level patches (docs/patches.md) against the test HTTP server: a
// changed bundle comes as a patch applied to its record inside "res" or to its loose file; every
// failure of a patch fetches the whole file once, with one line, and installs the right bytes; a
// patch stopped half-way resumes with a range; a signed release's patches are checked by the key.
#include "tests/updater/UpdaterFixture.h"

#include <random>

#include "vestra/platform/assets/BundleFile.h"
#include "vestra/platform/assets/BundleWriter.h"
#include "vestra/tools/packer/Patches.h"
#include "vestra/tools/packer/Signing.h"
#include "vestra/update/Patch.h"
#include "vestra/update/PatchList.h"
#include "vestra/update/Paths.h"

namespace updatertest {
namespace {

using Strings = std::vector<std::string>;
constexpr const char* kBundle = "assets_game.oriel3d";
const std::string kFolder = "/hot/DLC/Linux/";

std::string Random(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = char(random() & 0xFF);
  return out;
}

// A 64 KiB asset that does not compress, and a text: a release changes 8 KiB of the asset in
// place and the tex
std::map<std::string, std::string> Files(int version) {
  std::string blob = Random(64 << 10, 1);
  if (version >= 2) blob.replace(20000, 8192, Random(8192, 100 + version));
  // An unchanged bundle four times as large: the changed one stays loose (foldShare).
  return {{"Assets/Game/blob.bytes", blob},
          {"Assets/Game/hello.txt", "hello v" + std::to_string(version)},
          {"Assets/Other/large.bytes", Random(256 << 10, 2)}};
}

class UpdaterPatchTest : public UpdaterTest {
 protected:
  // A release with patches from `from`, signed by `key` when given.
  Release Patched(const std::string& name, int version, const Release& from, const Tessel::SigningKey* key = nullptr) {
    Release r = Build(name, version, Files(version));
    if (key) Tessel::SignRelease(r.dir.string(), *key);
    Tessel::PatchesWritten written = Tessel::WritePatches(r.dir.string(), {from.dir.string()}, key);
    EXPECT_GT(written.listBytes, 0) << "the release has patches";
    return r;
  }
  // The server's folder holds exactly the release, its patches included.
  void PublishAll(const Release& r) {
    fs::remove_all(Served(""));
    fs::create_directories(Served(""));
    fs::copy(r.dir, Served(""), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  fs::path Served(const std::string& name) const { return root_ / "server/hot/DLC/Linux" / name; }
  Tessel::PatchList ServedList() const {
    auto list = Tessel::PatchList::Parse(AsBytes(vestra::test::ReadFile(Served(Tessel::PatchList::Filename))));
    EXPECT_TRUE(list.ok()) << list.error();
    return list.ok() ? list.value() : Tessel::PatchList{};
  }
  void WriteServedList(const Tessel::PatchList& list) {
    const std::vector<uint8_t> bytes = list.Serialize();
    vestra::test::WriteFile(Served(Tessel::PatchList::Filename), std::string(bytes.begin(), bytes.end()));
  }
  // The bundle's patch: its entry's path on the server.
  std::string PatchPath() const { return ServedList().entries.at(0).patch; }
  // Replaces the served patch with `bytes` and lists it as it is, so that it passes its own checks.
  void ServePatchAsListed(const std::string& bytes) {
    Tessel::PatchList list = ServedList();
    vestra::test::WriteFile(Served(list.entries[0].patch), bytes);
    list.entries[0].patchLen = int64_t(bytes.size());
    list.entries[0].patchHash = Tessel::Utility::GetCRC32Hash(std::string_view(bytes));
    list.entries[0].patchSha256 = Tessel::Sha256::Of(std::string_view(bytes));
    WriteServedList(list);
  }
  static std::span<const uint8_t> AsBytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
  }
  Tessel::DownloadPtr Of(const std::string& name) const {
    for (const auto& d : downloader->downloads())
      if (d->name == name) return d;
    return nullptr;
  }
  size_t RequestsOf(const std::string& name) const { return server_.Requests(kFolder + name).size(); }
  // Partial files of patches left in the update directory.
  Strings LeftPatches() const {
    Strings out;
    for (const auto& e : fs::directory_iterator(Dlc("")))
      if (e.path().extension() == ".patch") out.push_back(e.path().filename().string());
    return out;
  }
  // The pass installed `r`: its list, and the bundle's new bytes where the loader finds them.
  int64_t limit = int64_t(64) << 20;  // the patch limit of the next updater
  // resumed: bytes of a partial file an earlier start left, which this pass did not move.
  void ExpectInstalled(const Release& r, int version, int64_t resumed = 0) {
    ASSERT_EQ(handedOver.size(), 1u) << (Prompt() ? Prompt()->content() : "no hand-over");
    EXPECT_TRUE(vestra::test::ReadFile(Dlc("ver")) == r.Read("ver"));
    EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v" + std::to_string(version));
    EXPECT_TRUE(LeftPatches().empty());
    int64_t moved = 0;
    for (const auto& d : downloader->downloads()) moved += d->transferred();
    EXPECT_EQ(downloader->size(), moved - resumed) << "the size counts the bytes this pass moved";
  }
};

TEST_F(UpdaterPatchTest, AChangedBundleComesAsAPatchOfItsRecordInTheDisk) {
  Release v1 = Build("v1", 1, Files(1));
  Release v2 = Patched("v2", 2, v1);
  Package(v1);
  PublishAll(v2);
  platform::engine::ConsoleCapture console;
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  ExpectInstalled(v2, 2);
  auto d = Of(kBundle);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->patched);
  EXPECT_EQ(RequestsOf(kBundle), 0u) << "the whole bundle is never asked for";
  EXPECT_EQ(RequestsOf(PatchPath()), 1u);
  EXPECT_EQ(RequestsOf(Tessel::PatchList::Filename), 1u);
  EXPECT_LT(d->transferred(), int64_t(v2.Read(kBundle).size()) / 5);
  EXPECT_TRUE(console.Contains("Updater: 1 of 2 files come as patches"));
  EXPECT_FALSE(console.Contains("cannot be used"));
  EXPECT_TRUE(console.Contains("Complete Download：" + d->url)) << "the rebuilt file goes on as a download";
  // The bundle is kept loose until the fold, with the new bytes.
  EXPECT_TRUE(vestra::test::ReadFile(Dlc(kBundle)) == v2.Read(kBundle));
  EXPECT_EQ(Tessel::Versions::LooseData().count(kBundle), 1u);
}

TEST_F(UpdaterPatchTest, ALooseBundleIsPatchedToTheNextRelease) {
  Release v1 = Build("v1", 1, Files(1));
  Release v2 = Patched("v2", 2, v1);
  Release v3 = Patched("v3", 3, v2);
  Package(v1);
  PublishAll(v2);
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  ExpectInstalled(v2, 2);
  ASSERT_TRUE(DlcHas(kBundle)) << "kept loose";

  SetUp();
  PublishAll(v3);
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  ExpectInstalled(v3, 3);
  ASSERT_TRUE(Of(kBundle));
  EXPECT_TRUE(Of(kBundle)->patched) << "from the loose file its record vouches for";
  EXPECT_TRUE(vestra::test::ReadFile(Dlc(kBundle)) == v3.Read(kBundle));
}

// Each way a patch fails: one line, then the whole file, once, and the right bytes.
TEST_F(UpdaterPatchTest, EveryFailureOfAPatchFetchesTheWholeFileOnce) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string line;
    bool patchAsked;  // the patch is requested before the fallback
  };
  const std::vector<Case> cases = {
      {"no patch list", [this] { fs::remove(Served(Tessel::PatchList::Filename)); },
       "Updater: the server offers no patches", false},
      {"a damaged patch list",
       [this] {
         fs::resize_file(Served(Tessel::PatchList::Filename), fs::file_size(Served(Tessel::PatchList::Filename)) / 2);
       },
       "Updater: the patch list http", false},
      {"the list of another release",
       [this] {
         Tessel::PatchList list = ServedList();
         list.listDigest[0] ^= 1;
         WriteServedList(list);
       },
       "is not used (it belongs to another version list", false},
      {"a file above the patch limit", [this] { limit = 1000; },
       "comes whole: it is larger than the patch limit of 1000 bytes", false},
      {"the patch is not on the server", [this] { fs::remove(Served(PatchPath())); },
       "cannot be used (its transfer failed: HTTP/1.1 404", true},
      {"the connection drops in the patch",
       [this] { server_.SetFault(kFolder + PatchPath(), {vestra::test::Fault::DropMidBody, 100}); },
       "cannot be used (its transfer failed", true},
      {"a corrupt patch",
       [this] {
         std::string bytes = vestra::test::ReadFile(Served(PatchPath()));
         bytes[bytes.size() / 2] ^= 0x20;
         vestra::test::WriteFile(Served(PatchPath()), bytes);
       },
       "cannot be used (it fails its CRC-32 check", true},
      {"a truncated patch, listed as it is",
       [this] {
         std::string bytes = vestra::test::ReadFile(Served(PatchPath()));
         ServePatchAsListed(bytes.substr(0, bytes.size() / 2));
       },
       "cannot be used (the patch is damaged or cut short", true},
      {"a patch made against another source",
       [this] {
         // Made against the new bundle itself: applied to the installed one it copies old bytes.
         const std::string target = vestra::test::ReadFile(Served(kBundle));
         const std::string copy = target;  // the maker needs the two in buffers of their own
         auto patch = Tessel::MakePatch(AsBytes(copy), AsBytes(target));
         ServePatchAsListed(std::string(patch.begin(), patch.end()));
       },
       "cannot be used (the rebuilt file fails its CRC-32 check", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    limit = int64_t(64) << 20;
    fs::remove_all(root_ / "writable");
    fs::remove_all(root_ / "releases");
    Release v1 = Build("v1", 1, Files(1));
    Release v2 = Patched("v2", 2, v1);
    Package(v1);
    PublishAll(v2);
    const std::string patch = PatchPath();
    const size_t asked = RequestsOf(patch), whole = RequestsOf(kBundle);
    c.setup();
    platform::engine::ConsoleCapture console;
    MakeUpdater([&](Tessel::Updater& u) { u.patchLimit = limit; });
    ASSERT_TRUE(RunToHandOver());
    ExpectInstalled(v2, 2);
    ASSERT_TRUE(Of(kBundle));
    EXPECT_FALSE(Of(kBundle)->patched);
    EXPECT_EQ(RequestsOf(kBundle) - whole, 1u) << "the whole file, once";
    EXPECT_EQ(RequestsOf(patch) > asked, c.patchAsked);
    if (!console.Contains(c.line)) {
      std::string lines;
      for (const std::string& line : console.Lines()) lines += line + "\n";
      ADD_FAILURE() << "missing: " << c.line << "\nin:\n" << lines;
    }
    size_t fallbacks = 0;
    for (const std::string& line : console.Lines())
      if (line.find("cannot be used") != std::string::npos) ++fallbacks;
    EXPECT_EQ(fallbacks, c.patchAsked ? 1u : 0u) << "one line per fallback";
    EXPECT_TRUE(console.Lines(platform::engine::LogLevel::Error).empty()) << console.Lines(platform::engine::LogLevel::Error)[0];
    EXPECT_TRUE(vestra::test::ReadFile(Dlc(kBundle)) == v2.Read(kBundle));
    server_.SetFault(kFolder + patch, {});
    TearDown();
  }
}

TEST_F(UpdaterPatchTest, APatchStoppedHalfWayResumesAtTheNextStart) {
  Release v1 = Build("v1", 1, Files(1));
  Release v2 = Patched("v2", 2, v1);
  Package(v1);
  PublishAll(v2);
  const std::string patch = PatchPath();
  const std::string hash = ServedList().entries[0].patchHash;
  ASSERT_GT(ServedList().entries[0].patchLen, 2000);
  server_.SetFault(kFolder + patch, {vestra::test::Fault::Stall, 2000, 1});
  MakeUpdater();
  const std::string partial = Dlc(hash + ".patch");
  ASSERT_TRUE(RunUntil([&] { return Tessel::Paths::FileLength(partial) == 2000; }, 0));
  downloader->Stop();  // the player quits (Ctrl-C): the partial patch stays
  server_.ReleaseStalls();
  EXPECT_EQ(Tessel::Paths::FileLength(partial), 2000);

  SetUp();
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  ExpectInstalled(v2, 2, 2000);
  ASSERT_TRUE(Of(kBundle));
  EXPECT_TRUE(Of(kBundle)->patched);
  EXPECT_EQ(server_.Requests(kFolder + patch).back().range, "bytes=2000-");
  EXPECT_EQ(RequestsOf(kBundle), 0u);
}

TEST_F(UpdaterPatchTest, ASignedReleaseTakesOnlySignedPatches) {
  Tessel::SigningKey key = Tessel::SigningKey::Generate();
  const std::string pem = key.PublicPem();
  for (const bool listSigned : {true, false}) {
    SCOPED_TRACE(listSigned ? "signed list" : "unsigned list");
    SetUp();
    fs::remove_all(root_ / "writable");
    fs::remove_all(root_ / "releases");
    Release v1 = Build("v1", 1, Files(1));
    Tessel::SignRelease(v1.dir.string(), key);
    Release v2 = Patched("v2", 2, v1, listSigned ? &key : nullptr);
    if (!listSigned) Tessel::SignRelease(v2.dir.string(), key);
    Package(v1);
    PublishAll(v2);
    platform::engine::ConsoleCapture console;
    MakeUpdater([&](Tessel::Updater& u) { u.publicKey = pem; });
    ASSERT_TRUE(RunToHandOver());
    ExpectInstalled(v2, 2);
    ASSERT_TRUE(Of(kBundle));
    EXPECT_EQ(Of(kBundle)->patched, listSigned);
    if (!listSigned) {
      EXPECT_TRUE(console.Contains("is not used (it is not signed"));
    }
    EXPECT_TRUE(vestra::test::ReadFile(Dlc(kBundle)) == v2.Read(kBundle));
    TearDown();
  }
}

// The script assembly stored encrypted (AES-ECB, as build-scripts writes it): 5 bytes inserted
// early move every later block, so a patch over the ciphertext saves little; the release also
// lists one over the decrypted assembly, which a player with the key takes (decrypting its copy,
// encrypting the result), and a player without it never does.
TEST_F(UpdaterPatchTest, TheScriptAssemblyIsPatchedDecryptedByAPlayerWithItsKey) {
  const std::string key = "0123456789abcdef";
  // The ciphertext of `plain` as the packaging step stores it: the bundle writer's raw asset,
  // encrypted in place by the same code the player uses.
  auto encrypted = [&](const std::string& plain) {
    platform::assets::BundleWriter writer(platform::assets::BundleWriter::Options{false, 1});
    writer.AddBytes(Tessel::kScriptAssembly, AsBytes(plain));
    std::vector<uint8_t> bundle = writer.ToBytes();
    EXPECT_TRUE(Tessel::CryptScriptAssembly(bundle, key, true).ok());
    // The stored bytes (their CRC in the table is the plaintext's: only the bytes are wanted).
    auto file = platform::assets::BundleFile::FromMemory(bundle, "scripts");
    const platform::assets::AssetEntry* entry = file.value()->Find(Tessel::kScriptAssembly);
    const size_t table = size_t(bundle[20]) | size_t(bundle[21]) << 8 | size_t(bundle[22]) << 16;
    const size_t at = 40 + table + size_t(entry->offset);
    return std::string(bundle.begin() + std::ptrdiff_t(at), bundle.begin() + std::ptrdiff_t(at + entry->storedSize));
  };
  std::string plain;
  for (int i = 0; plain.size() < (64u << 10); ++i) plain += "IL_" + std::to_string(i * 7919 % 100003) + " call Method" + std::to_string(i) + "\n";
  plain.resize(64u << 10);
  std::string changed = plain;
  changed.insert(1000, "nop\n ");
  changed.resize(plain.size());
  auto files = [&](const std::string& scripts, int version) {
    std::map<std::string, std::string> f = Files(1);
    f["Assets/Game/Dll/HotUpdateScripts.bytes"] = encrypted(scripts);
    f["Assets/Game/hello.txt"] = "hello v" + std::to_string(version);
    return f;
  };
  for (const bool withKey : {true, false}) {
    SCOPED_TRACE(withKey ? "a player with the key" : "a player without the key");
    SetUp();
    fs::remove_all(root_ / "writable");
    fs::remove_all(root_ / "releases");
    Release v1 = Build("v1", 1, files(plain, 1));
    Release v2 = Build("v2", 2, files(changed, 2));
    Tessel::PatchesWritten written = Tessel::WritePatches(v2.dir.string(), {v1.dir.string()}, nullptr, 0, key);
    const std::string bundle = "assets_game_dll.oriel3d";
    const Tessel::PatchStep* step = nullptr;
    for (const auto& p : written.files)
      if (p.name == bundle) step = &p;
    ASSERT_TRUE(step);
    ASSERT_FALSE(step->scriptsPatch.empty()) << step->why;
    EXPECT_LT(step->scriptsPatchLen * 10, step->patchLen) << "the decrypted assembly patches far better";
    Package(v1);
    PublishAll(v2);
    const size_t asked = RequestsOf(step->scriptsPatch);
    MakeUpdater([&](Tessel::Updater& u) { u.assemblyKey = withKey ? key : ""; });
    ASSERT_TRUE(RunToHandOver());
    ExpectInstalled(v2, 2);
    ASSERT_TRUE(Of(bundle));
    EXPECT_EQ(Of(bundle)->patched, withKey || !step->patch.empty());
    if (withKey) {
      EXPECT_EQ(Of(bundle)->transferred(), step->scriptsPatchLen);
    }
    EXPECT_EQ(RequestsOf(step->scriptsPatch) - asked, withKey ? 1u : 0u);
    // In place (folded into "res" here), with the bytes the version list names.
    const std::string v2Bundle = v2.Read(bundle);
    EXPECT_NE(Tessel::Versions::Check(Dlc(bundle), int64_t(v2Bundle.size()), Tessel::Utility::GetCRC32Hash(std::string_view(v2Bundle))),
              Tessel::Versions::Source::None);
    TearDown();
  }
}

}  // namespace
}  // namespace updatertest
