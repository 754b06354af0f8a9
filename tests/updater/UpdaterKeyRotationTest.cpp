// Whole update passes of a player built with one key while the publisher changes keys: every
// start of the player takes the release the server has then, signed with the key and carrying
// the endorsements and revocations of its step, and is either accepted (installed, the chain of
// keys saved in "ver.keys") or refused before anything is downloaded; the key stamp under a
// changed and a revoked key.
#include "tests/updater/UpdaterFixture.h"

#include "tests/support/Crc32Forge.h"
#include "vestra/tools/packer/Signing.h"
#include "vestra/update/KeyChain.h"
#include "vestra/update/KeyStamp.h"
#include "vestra/update/Sha256.h"
#include "vestra/update/Signature.h"

namespace updatertest {
namespace {

using Tessel::KeyEndorsement;
using Tessel::SigningKey;

class UpdaterKeyRotationTest : public UpdaterTest {
 protected:
  // Version `version` of a small game, signed by `by` with the statements, on the server.
  Release PublishSigned(int version, const SigningKey& by, const Tessel::KeyStatements& statements = {}) {
    Release r = Build("v" + std::to_string(version) + "-" + std::to_string(++built_), version,
                      {{"Assets/Game/hello.txt", "hello v" + std::to_string(version)}});
    Tessel::SignRelease(r.dir.string(), by, statements);
    fs::remove_all(root_ / "server/hot/DLC/Linux");
    Publish(r);
    return r;
  }
  // One start of the player built with `builtIn`: true when the pass hands over.
  bool Start(const SigningKey& builtIn, std::string* log) {
    SetUp();
    platform::engine::ConsoleCapture capture;
    const std::string pem = builtIn.PublicPem();
    MakeUpdater([&](Tessel::Updater& u) {
      u.publicKey = pem;
      u.usePatches = false;
    });
    const bool ran = RunToHandOver();
    const bool accepted = ran && handedOver.size() == 1;
    log->clear();
    for (const std::string& line : capture.Lines()) *log += line + "\n";
    MessageBox::Dispose();
    TearDown();
    return accepted;
  }
  int built_ = 0;
};

struct Keys {
  SigningKey k1 = SigningKey::Generate(), k2 = SigningKey::Generate(), k3 = SigningKey::Generate(),
             other = SigningKey::Generate();
  KeyEndorsement e12 = Tessel::Endorse(k1, k2.Public()), e23 = Tessel::Endorse(k2, k3.Public());
};

TEST_F(UpdaterKeyRotationTest, APlayerFollowsTheKeysItsReleasesEndorseAndRefusesRevokedAndReplacedOnes) {
  Keys keys;
  const auto id = [](const SigningKey& k) { return k.Public().Id(); };
  const auto text = [&](const SigningKey& k) { return Tessel::Sha256::Text(id(k)); };
  const KeyEndorsement forged = [&] {  // claims that k1 endorses `other`; signed by `other`
    KeyEndorsement e;
    e.signer = id(keys.k1);
    e.next = keys.other.Public().raw();
    e.signature = keys.other.Sign(e.SignedMessage());
    return e;
  }();
  struct Step {
    int version;
    const SigningKey* by;
    Tessel::KeyStatements statements;
    std::string refused;  // in the refusal line; "" accepted
  };
  struct Scenario {
    const char* what;
    std::vector<Step> steps;
    const SigningKey* current;  // the key of "ver.keys" at the end (k1: no file)
  };
  const Scenario scenarios[] = {
      {"a release signed by the new key carries the endorsement; the old key is refused after it",
       {{1, &keys.k1, {}, ""},
        {2, &keys.k2, {{keys.e12}, {}}, ""},
        {3, &keys.k1, {}, "it was signed with the key " + text(keys.k1).substr(0, 16) +
                             "..., which this player no longer accepts: the key " + text(keys.k2).substr(0, 16)},
        {3, &keys.k2, {}, ""}},
       &keys.k2},
      {"a player that skipped releases reaches the newest key through the chain the release carries",
       {{5, &keys.k3, {{keys.e12, keys.e23}, {}}, ""}, {6, &keys.k3, {}, ""}},
       &keys.k3},
      {"a forged endorsement is refused",
       {{1, &keys.other, {{forged}, {}}, "its endorsement of the key " + text(keys.other).substr(0, 16) + "... by the key " +
                                                 text(keys.k1).substr(0, 16) + "... does not verify"},
        {1, &keys.other, {{Tessel::Endorse(keys.k2, keys.other.Public())}, {}},
         "by the key " + text(keys.k2).substr(0, 16) + "..., which is not this player's current key " +
             text(keys.k1).substr(0, 16)}},
       &keys.k1},
      {"a revoked key is refused from then on, after every restart",
       {{1, &keys.k1, {}, ""},
        {2, &keys.k2, {{keys.e12}, {id(keys.k1)}}, ""},
        {3, &keys.k1, {}, "it was signed with the revoked key " + text(keys.k1)},
        {3, &keys.k1, {}, "it was signed with the revoked key " + text(keys.k1)},
        {3, &keys.k2, {{keys.e12}, {}}, ""}},
       &keys.k2},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    fs::remove_all(root_ / "writable");
    for (size_t i = 0; i < s.steps.size(); ++i) {
      const Step& step = s.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      Release r;
      try {
        r = PublishSigned(step.version, *step.by, step.statements);
      } catch (const Tessel::SigningError& e) {
        // The packer refuses what no player could follow: the step is made by hand then.
        ASSERT_NE(std::string(e.what()).find(step.refused), std::string::npos) << e.what();
        continue;
      }
      const std::string installedBefore = DlcHas("ver") ? vestra::test::ReadFile(Dlc("ver")) : "";
      const std::string chainBefore = DlcHas("ver.keys") ? vestra::test::ReadFile(Dlc("ver.keys")) : "";
      std::string log;
      const bool accepted = Start(keys.k1, &log);
      if (step.refused.empty()) {
        ASSERT_TRUE(accepted) << log;
        EXPECT_EQ(vestra::test::ReadFile(Dlc("ver")), r.Read("ver"));
        EXPECT_EQ(vestra::test::ReadFile(Dlc("ver.sig")), r.Read("ver.sig"));
        EXPECT_EQ(vestra::test::ReadFile(Dlc("res.keyid")), Tessel::Sha256::Text(step.by->Public().Id()) + "\n")
            << "the records were checked against the list of this key";
      } else {
        EXPECT_FALSE(accepted) << log;
        EXPECT_NE(log.find("Updater: the server's version list " + server_.Url("/hot/DLC/Linux/ver") + " is refused: "),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(step.refused), std::string::npos) << log;
        EXPECT_NE(log.find(". Nothing is downloaded; "), std::string::npos) << log;
        EXPECT_EQ(DlcHas("ver") ? vestra::test::ReadFile(Dlc("ver")) : "", installedBefore);
        EXPECT_EQ(DlcHas("ver.keys") ? vestra::test::ReadFile(Dlc("ver.keys")) : "", chainBefore)
            << "a refused list changes no key";
      }
      EXPECT_FALSE(DlcHas("ver.keys.tmp"));
    }
    std::string ignored;
    const auto chain = Tessel::KeyChain::Load(keys.k1.Public(), Dlc(""), &ignored);
    EXPECT_EQ(ignored, "");
    EXPECT_EQ(chain.Current().Id(), id(*s.current));
    EXPECT_EQ(DlcHas("ver.keys"), s.current != &keys.k1);
  }
}

// The records of the update directory vouch for their files by length and CRC-32 while the key
// stamp names a key they were checked under. Checked under the key before a change, they stay
// trusted (no second read); once that key is revoked, every file is hashed again once. Shown with
// an installed loose file changed to keep its CRC-32: it stays, or is found and fetched again.
TEST_F(UpdaterKeyRotationTest, RecordsCheckedUnderTheOldKeyStayTrustedUntilItIsRevoked) {
  Keys keys;
  const std::string name = "assets_game.oriel3d";
  for (const bool revoke : {false, true}) {
    SCOPED_TRACE(revoke ? "the old key revoked" : "the old key replaced");
    fs::remove_all(root_ / "writable");
    const auto pass = [&](int version, const std::string& other, const SigningKey& by, const Tessel::KeyStatements& st) {
      Release r = Build("stamp-" + std::to_string(++built_), version,
                        {{"Assets/Game/hello.txt", version == 1 ? "hello v1" : "hello v2, longer"},
                         {"Assets/Other/other.txt", other}});
      Tessel::SignRelease(r.dir.string(), by, st);
      fs::remove_all(root_ / "server/hot/DLC/Linux");
      Publish(r);
      SetUp();
      MakeUpdater([&](Tessel::Updater& u) {
        u.publicKey = keys.k1.PublicPem();
        u.usePatches = false;
        u.foldShare = 0.99f;  // the downloads stay loose, with their records
        u.trialStarts = 0;
      });
      return r;
    };
    pass(1, "other v1", keys.k1, {});
    ASSERT_TRUE(RunToHandOver());
    Release v2 = pass(2, "other v1", keys.k1, {});
    ASSERT_TRUE(RunToHandOver());
    ASSERT_EQ(handedOver.size(), 1u);
    ASSERT_TRUE(DlcHas(name)) << "the changed bundle is kept loose";
    std::string forged = v2.Read(name);
    forged[forged.size() / 2] ^= 0x01;
    vestra::test::ForgeCrc32(forged, vestra::test::Crc32(v2.Read(name)));
    vestra::test::WriteFile(Dlc(name), forged);

    // v3 changes another bundle only, signed by the new key.
    Tessel::KeyStatements statements{{keys.e12}, {}};
    if (revoke) statements.revoked.push_back(keys.k1.Public().Id());
    platform::engine::ConsoleCapture capture;
    pass(3, "other v3", keys.k2, statements);
    ASSERT_TRUE(RunToHandOver());
    ASSERT_EQ(handedOver.size(), 1u) << (Prompt() ? Prompt()->content() : "");
    bool fetched = false;
    for (const auto& d : downloader->downloads()) fetched = fetched || d->name == name;
    EXPECT_EQ(fetched, revoke);
    EXPECT_EQ(capture.Contains("Updater: the installed copy of " + name +
                               " matches the version list by its CRC-32 but not by its signed SHA-256; downloading it again"),
              revoke);
    EXPECT_EQ(vestra::test::ReadFile(Dlc("res.keyid")), Tessel::Sha256::Text(keys.k2.Public().Id()) + "\n");
    MessageBox::Dispose();
    TearDown();
  }
}

// With no server answering, a player starts offline on an installed list signed with the key it
// moved to (the chain is read again at the start), and not on one signed with a key it revoked.
TEST_F(UpdaterKeyRotationTest, AnOfflineStartTakesTheInstalledListOfTheNewKey) {
  Keys keys;
  const Release v1 = PublishSigned(1, keys.k1);
  std::string log;
  ASSERT_TRUE(Start(keys.k1, &log)) << log;
  PublishSigned(2, keys.k2, {{keys.e12}, {keys.k1.Public().Id()}});
  ASSERT_TRUE(Start(keys.k1, &log)) << log;
  const std::string signedByK2 = vestra::test::ReadFile(Dlc("ver.sig"));
  struct Case {
    const char* what;
    std::string installedSignature;  // "" as installed
    bool starts;
  };
  const Case cases[] = {
      {"signed with the new key", "", true},
      {"signed with the revoked key", v1.Read("ver.sig"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vestra::test::WriteFile(Dlc("ver.sig"), c.installedSignature.empty() ? signedByK2 : c.installedSignature);
    SetUp();
    platform::engine::ConsoleCapture capture;
    const std::string pem = keys.k1.PublicPem();
    MakeUpdater([&](Tessel::Updater& u) {
      u.publicKey = pem;
      u.baseURL = "http://127.0.0.1:1/hot/DLC/";  // nobody answers
      u.versionAttempts = 1;
      u.startOffline = true;
    });
    ASSERT_TRUE(RunToHandOver());
    EXPECT_EQ(handedOver.size() == 1 && updater->startedOffline(), c.starts);
    if (!c.starts) {
      EXPECT_TRUE(capture.Contains("the installed version cannot start offline: its signature does not verify"));
    }
    MessageBox::Dispose();
    TearDown();
  }
}

// A release that changes no key: "ver.sig" has format 1 and the player asks for what it asked for
// before (the list and its signature, then the files); no chain file is written.
TEST_F(UpdaterKeyRotationTest, AReleaseThatChangesNoKeyIsSignedAndFetchedAsBefore) {
  Keys keys;
  Release r = PublishSigned(1, keys.k1);
  EXPECT_EQ(r.Read("ver.sig")[4], 1);
  SetUp();
  platform::engine::ConsoleCapture capture;
  MakeUpdater([&](Tessel::Updater& u) { u.publicKey = keys.k1.PublicPem(); });
  ASSERT_TRUE(RunToHandOver());
  ASSERT_EQ(handedOver.size(), 1u);
  std::vector<std::string> paths = ServerPaths();
  ASSERT_EQ(paths.size(), 3u);
  std::sort(paths.begin(), paths.begin() + 2);
  EXPECT_EQ(paths, (std::vector<std::string>{"/hot/DLC/Linux/ver", "/hot/DLC/Linux/ver.sig", "/hot/DLC/Linux/res"}));
  EXPECT_FALSE(DlcHas("ver.keys"));
  EXPECT_FALSE(capture.Contains("chain of keys"));
}

// The chain file is the player's own memory of what it accepted, verified again at every start:
// one written by anyone else adds no key, and saying so takes one line.
TEST_F(UpdaterKeyRotationTest, AChainFileThatWasChangedAddsNoTrust) {
  Keys keys;
  // What a player that followed k1 -> k2 holds, and the same statement forged by `other`.
  Tessel::KeyChain chain(keys.k1.Public());
  PublishSigned(2, keys.k2, {{keys.e12}, {}});
  chain = chain.Admit(Tessel::VersionSignature::Parse(
                          [&] {
                            const std::string s = vestra::test::ReadFile(root_ / "server/hot/DLC/Linux/ver.sig");
                            return std::vector<uint8_t>(s.begin(), s.end());
                          }())
                          .value())
              .value()
              .chain;
  std::vector<uint8_t> forgedFile;
  {
    Tessel::KeyChain forger(keys.other.Public());
    Tessel::VersionSignature sig;
    sig.keyId = keys.k3.Public().Id();
    sig.endorsements = {Tessel::Endorse(keys.other, keys.k3.Public())};
    sig.signature = keys.k3.Sign(sig.SignedMessage());
    forgedFile = forger.Admit(sig).value().chain.FileBytes();
  }
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const SigningKey* publisher;  // the server's list is signed by it (format 1)
    bool accepted;
  };
  std::vector<uint8_t> cut = chain.FileBytes();
  cut.resize(cut.size() - 10);
  const Case cases[] = {
      {"a statement forged by another key", forgedFile, &keys.k3, false},
      {"the chain cut short", cut, &keys.k2, false},
      {"the chain as the player wrote it", chain.FileBytes(), &keys.k2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "writable");
    fs::create_directories(Dlc(""));
    vestra::test::WriteFile(Dlc("ver.keys"), std::string(c.file.begin(), c.file.end()));
    PublishSigned(3, *c.publisher);
    std::string log;
    EXPECT_EQ(Start(keys.k1, &log), c.accepted) << log;
    const std::string line = "Updater: the chain of keys " + Dlc("ver.keys") + " does not verify from the publicKey setting (";
    EXPECT_EQ(log.find(line) != std::string::npos, !c.accepted) << log;
    if (!c.accepted) {
      EXPECT_NE(log.find("what does not verify adds no key, and the current key is " +
                         Tessel::Sha256::Text(keys.k1.Public().Id()).substr(0, 16)),
                std::string::npos)
          << log;
      EXPECT_NE(log.find("is refused: it was signed with another key"), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace updatertest
