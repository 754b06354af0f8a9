// The publisher's side of signed releases: key files (mode, no silent replacement, passphrases,
// keys made by openssl) and SignRelease refusing a folder its list does not describe.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "vestra/platform/engine/Console.h"
#include "tests/support/TempDir.h"
#include "vestra/tools/packer/Signing.h"
#include "vestra/update/Versions.h"

namespace {

namespace fs = std::filesystem;
using Tessel::SigningError;
using Tessel::SigningKey;
using vestra::test::TempDir;

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const SigningError& e) {
    return e.what();
  }
  return "(no error)";
}

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(SigningKey, KeyFilesAreOwnerOnlyNeverReplacedAndReadBack) {
  TempDir dir;
  const SigningKey key = SigningKey::Generate();
  const std::string path = (dir / "release.key").string();
  ::umask(0);  // even a permissive umask leaves the private key to its owner
  key.SavePrivate(path);
  ::umask(022);
  key.SavePublic(path + ".pub");
  EXPECT_EQ(ModeOf(path), mode_t(0600));
  EXPECT_NE(dir.Read("release.key").find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  EXPECT_EQ(dir.Read("release.key.pub"), key.PublicPem());

  // Another key never replaces it.
  const std::string before = dir.Read("release.key");
  EXPECT_NE(ErrorOf([&] { SigningKey::Generate().SavePrivate(path); }).find("exists already; a signing key is never replaced"),
            std::string::npos);
  EXPECT_EQ(dir.Read("release.key"), before);

  std::string warning = "unset";
  const SigningKey loaded = SigningKey::Load(path, {}, &warning);
  EXPECT_EQ(warning, "");
  EXPECT_EQ(loaded.Public().raw(), key.Public().raw());
  const std::vector<uint8_t> message = {1, 2, 3};
  EXPECT_EQ(loaded.Sign(message), key.Sign(message));
  EXPECT_TRUE(key.Public().Verify(message, loaded.Sign(message)));

  ::chmod(path.c_str(), 0644);
  SigningKey::Load(path, {}, &warning);
  EXPECT_NE(warning.find("can be read by other users (mode 0644); run chmod 600"), std::string::npos) << warning;
}

TEST(SigningKey, APassphraseEncryptsTheKeyFile) {
  TempDir dir;
  const SigningKey key = SigningKey::Generate();
  const std::string path = (dir / "k").string();
  key.SavePrivate(path, "correct horse");
  const std::string text = dir.Read("k");
  EXPECT_NE(text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), std::string::npos);
  EXPECT_EQ(SigningKey::Load(path, "correct horse").Public().raw(), key.Public().raw());
  EXPECT_NE(ErrorOf([&] { SigningKey::Load(path); }).find("is encrypted: pass its passphrase with --passphrase-file"),
            std::string::npos);
  EXPECT_NE(ErrorOf([&] { SigningKey::Load(path, "wrong"); }).find("cannot be decrypted: the passphrase is wrong"),
            std::string::npos);
}

TEST(SigningKey, LoadSaysWhatIsWrongWithAKeyFile) {
  TempDir dir;
  const SigningKey key = SigningKey::Generate();
  key.SavePublic((dir / "k.pub").string());
  dir.Write("text", "just some text");
  struct Case {
    std::string file, error;
  } cases[] = {
      {"missing", "cannot read the signing key"},
      {"k.pub", "is not a private key (a PEM \"PRIVATE KEY\" block); it is a public key"},
      {"text", "is not a private key"},
  };
  for (const Case& c : cases)
    EXPECT_NE(ErrorOf([&] { SigningKey::Load((dir / c.file).string()); }).find(c.error), std::string::npos) << c.file;

  // A key that openssl made is read as well; a key of another kind is refused.
  const std::string ed = (dir / "ed.pem").string(), ec = (dir / "ec.pem").string();
  ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out '" + ed + "' 2>/dev/null").c_str()), 0);
  ASSERT_EQ(std::system(("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out '" + ec + "' 2>/dev/null").c_str()), 0);
  EXPECT_NO_THROW(SigningKey::Load(ed));
  EXPECT_NE(ErrorOf([&] { SigningKey::Load(ec); }).find("is not an Ed25519 key"), std::string::npos);
}

// A signature vouches for files players will accept: a folder whose files differ from its list
// is not signed.
TEST(SignRelease, RefusesAFolderItsListDoesNotDescribe) {
  struct Case {
    const char* what;
    std::function<void(TempDir&)> change;
    std::string error;
  } cases[] = {
      {"a file is longer", [](TempDir& d) { d.Write("a.bundle", "aaaa!"); }, "lists a.bundle with 4 bytes and hash"},
      {"a file has other bytes", [](TempDir& d) { d.Write("a.bundle", "aaab"); }, "the list does not describe this release"},
      {"a file is missing", [](TempDir& d) { fs::remove(d / "b.bundle"); }, "lists b.bundle, which cannot be read"},
      {"the data file is missing", [](TempDir& d) { fs::remove(d / "res"); }, "lists res, which cannot be read"},
      {"no list", [](TempDir& d) { fs::remove(d / "ver"); }, "cannot read the version list"},
      {"a damaged list", [](TempDir& d) { d.Write("ver", std::string("\\x01\\0\\0\\0\\x05\\0\\0\\0", 8)); },
       "the version list cannot be read"},
  };
  const SigningKey key = SigningKey::Generate();
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("a.bundle", "aaaa");
    dir.Write("b.bundle", "bb");
    {
      platform::engine::ConsoleCapture quiet;
      Tessel::Versions::BuildVersions(dir.path().string(), {"a.bundle", "b.bundle"}, 1);
    }
    c.change(dir);
    EXPECT_NE(ErrorOf([&] { Tessel::SignRelease(dir.path().string(), key); }).find(c.error), std::string::npos) << c.what;
    EXPECT_FALSE(dir.Exists("ver.sig")) << c.what;
  }
}

}  // namespace
