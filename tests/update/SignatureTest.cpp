// Signed version lists: SHA-256 fed in blocks, the public key forms a player accepts, and
// VerifyVersionList against every way a list or its signature can be changed. Releases are
// signed by the packer's signer (tools/packer/Signing.h), as `vestra pack --sign` does.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "vestra/platform/engine/Console.h"
#include "tests/support/TempDir.h"
#include "vestra/tools/packer/Signing.h"
#include "vestra/update/Sha256.h"
#include "vestra/update/Signature.h"
#include "vestra/update/Versions.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Tessel::Sha256;
using Tessel::SigningKey;
using Tessel::SigningPublicKey;
using Tessel::VersionSignature;
using vestra::test::TempDir;

// TempDir reads files as strings, while the list and signature are handled as byte vectors here.
Bytes BytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Sha256, KnownDigestsAndBlocksOfAnySize) {
  EXPECT_EQ(Sha256::Text(Sha256::Of(std::string_view(""))),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256::Text(Sha256::Of(std::string_view("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string data(200000, '\0');
  // The multiplier alone would repeat every 256 bytes; adding i >> 7 makes neighbouring stretches
  // differ, so a block fed twice or from the wrong place would not go unnoticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 131 + (i >> 7));
  const Sha256::Digest whole = Sha256::Of(std::string_view(data));
  // SHA-256 works on 64-byte blocks, so 63, 64 and 65 fall just under, on and over that edge. With
  // 65537 the data goes in as three full pieces and a last one of 3389 bytes, which the min below
  // cuts to size.
  for (size_t block : {1u, 63u, 64u, 65u, 4096u, 65537u}) {
    Sha256 sha;
    for (size_t at = 0; at < data.size(); at += block)
      sha.Update(reinterpret_cast<const uint8_t*>(data.data()) + at, std::min(block, data.size() - at));
    EXPECT_EQ(sha.Final(), whole) << "blocks of " << block;
    sha.Update(reinterpret_cast<const uint8_t*>("abc"), 3);  // Final starts over
    EXPECT_EQ(Sha256::Text(sha.Final()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  }
  TempDir dir;
  dir.Write("f", data);
  EXPECT_EQ(Sha256::OfFile((dir / "f").string()), whole);
  // The second argument is the number of leading bytes to hash. Asking for more than the file
  // holds gives no digest instead of the digest of a shorter file.
  EXPECT_EQ(Sha256::OfFile((dir / "f").string(), 3), Sha256::Of(std::string_view(data).substr(0, 3)));
  EXPECT_FALSE(Sha256::OfFile((dir / "f").string(), int64_t(data.size()) + 1)) << "shorter than asked";
  EXPECT_FALSE(Sha256::OfFile((dir / "missing").string()));
  EXPECT_EQ(Sha256::Parse(Sha256::Text(whole)), whole);
  EXPECT_FALSE(Sha256::Parse("xyz"));
}

// White space around either form is ignored, and both forms must give the same raw key. The key id
// is the SHA-256 of those raw bytes, so it does not depend on how the key was written down.
TEST(SigningPublicKey, ReadsThePemFileAndTheHexDigitsOnly) {
  const SigningKey key = SigningKey::Generate();
  const SigningPublicKey pub = key.Public();
  auto fromPem = SigningPublicKey::Parse("\n" + key.PublicPem() + "\n\n");
  ASSERT_TRUE(fromPem.ok()) << fromPem.error();
  EXPECT_EQ(fromPem.value().raw(), pub.raw());
  auto fromHex = SigningPublicKey::Parse("  " + pub.Hex() + "\n");
  ASSERT_TRUE(fromHex.ok()) << fromHex.error();
  EXPECT_EQ(fromHex.value().raw(), pub.raw());
  EXPECT_EQ(pub.Id(), Sha256::Of(std::span<const uint8_t>(pub.raw())));

  TempDir dir;
  key.SavePrivate((dir / "k").string());
  const std::string privatePem = dir.Read("k");
  // A public key, but not Ed25519: an ECDSA P-256 key.
  std::string ecPublic;
  {
    EVP_PKEY* ec = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    BIO* bio = BIO_new(BIO_s_mem());
    ASSERT_TRUE(ec && bio && PEM_write_bio_PUBKEY(bio, ec) == 1);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // The pointer from BIO_get_mem_data refers to memory the BIO owns, so the text is copied out
    // before BIO_free.
    ecPublic.assign(data, size_t(n));
    BIO_free(bio);
    EVP_PKEY_free(ec);
  }
  // An Ed25519 public key is 32 bytes, or 64 hex digits. The second and third rows have 62 and 66
  // digits, one byte too few and one too many.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "a public key is a PEM block"},
      {pub.Hex().substr(2), "a public key is a PEM block"},
      {pub.Hex() + "00", "a public key is a PEM block"},
      {privatePem, "this is a private key; give the player the public key"},
      {"-----BEGIN PUBLIC KEY-----\nnot base64\n-----END PUBLIC KEY-----\n", "not a readable public key"},
      {ecPublic, "the public key is not an Ed25519 key"},
  };
  for (const Case& c : cases) {
    auto parsed = SigningPublicKey::Parse(c.text);
    EXPECT_FALSE(parsed.ok()) << c.text;
    const std::string& error = parsed.error();
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n" << error;
    // The private key row is the one at risk here: an error that quoted its input would put a
    // secret in a log.
    EXPECT_EQ(error.find("PRIVATE KEY-----"), std::string::npos) << "the key's text is never repeated";
  }
}

// A release of three files packed into "ver" and "res" and signed.
struct Release {
  TempDir dir;
  // Initialized before the constructor body runs, so the key exists when the release is signed
  // there. Each Release has a key of its own.
  SigningKey key = SigningKey::Generate();
  VersionSignature sig;
  Bytes list, signature;

  // The order matters: BuildVersions writes "ver" and "res", SignRelease then signs them and
  // leaves "ver.sig", and only after that are both read. The copies in memory stay a matching pair
  // even if a test signs the directory again.
  explicit Release(int32_t version = 4) {
    dir.Write("a.bundle", "first file");
    dir.Write("ui/b.bundle", std::string(70000, 'b'));
    dir.Write("c.bundle", "");
    {
      platform::engine::ConsoleCapture quiet;
      Tessel::Versions::BuildVersions(dir.path().string(), {"a.bundle", "ui/b.bundle", "c.bundle"}, version);
    }
    sig = Tessel::SignRelease(dir.path().string(), key);
    list = BytesOf(dir.Read("ver"));
    signature = BytesOf(dir.Read("ver.sig"));
  }
};

TEST(VerifyVersionList, AcceptsTheSignedListAndGivesEveryFileItsDigest) {
  Release release;
  auto result = Tessel::VerifyVersionList(release.list, release.signature, release.key.Public());
  ASSERT_TRUE(result.ok()) << result.error();
  const Tessel::SignedList& verified = result.value();
  EXPECT_EQ(verified.version, 4);
  // Three files give four records, because the disk file "res" is listed first and the bundles
  // follow in the order they were packed.
  ASSERT_EQ(verified.records.size(), 4u);
  EXPECT_EQ(verified.records[0].name, "res");
  EXPECT_EQ(verified.records[0].sha256, *Sha256::OfFile((release.dir / "res").string()));
  EXPECT_EQ(verified.records[2].name, "ui/b.bundle");
  EXPECT_EQ(verified.records[2].len, 70000);
  EXPECT_EQ(verified.records[2].sha256, Sha256::Of(std::string_view(std::string(70000, 'b'))));
  // The empty c.bundle still gets a digest, that of zero bytes, so it is covered like any other
  // file.
  EXPECT_EQ(verified.records[3].sha256, Sha256::Of(std::string_view("")));

  // The layout of docs/signing.md: header, one digest per record, the signature.
  EXPECT_EQ(release.signature.size(), VersionSignature::kHeaderSize + 4 * 32 + VersionSignature::kSignatureSize);
  EXPECT_EQ(std::string(release.signature.begin(), release.signature.begin() + 4), "VSIG");
  EXPECT_EQ(Sha256::Text(release.sig.keyId), Sha256::Text(release.key.Public().Id()));

  // Ed25519 signatures depend on the key and the message only: signing again gives the same bytes.
  Tessel::SignRelease(release.dir.path().string(), release.key);
  // The directory now holds a newly written signature, while release.signature still has the bytes
  // of the first signing.
  EXPECT_EQ(BytesOf(release.dir.Read("ver.sig")), release.signature);
}

// Every change to the list or to its signature is refused, and the reason says which it was.
TEST(VerifyVersionList, RefusesEveryChangeAndSaysWhatIsWrong) {
  Release release;
  const SigningKey other = SigningKey::Generate();
  struct Case {
    const char* what;
    // Gets copies of the list and the signature and may change either one, or both.
    std::function<void(Bytes& list, Bytes& sig)> change;
    std::string error;
  };
  // The offsets follow the header: format at 4, algorithm at 8, the 32-byte key id at 12 and the
  // version at 12 + 32 = 44. The digests start at kHeaderSize, so + 40 is byte 8 of the second
  // digest, that of a.bundle. In the list itself, byte 0 is the low byte of the version.
  const Case cases[] = {
      {"version number raised", [](Bytes& l, Bytes&) { l[0] = 9; }, "the version list does not match its signature"},
      {"a hash text changed", [](Bytes& l, Bytes&) { l[l.size() - 1] ^= 1; }, "the list was changed after it was signed"},
      {"a byte appended to the list", [](Bytes& l, Bytes&) { l.push_back(0); }, "does not match its signature"},
      {"a file digest changed", [](Bytes&, Bytes& s) { s[VersionSignature::kHeaderSize + 40] ^= 1; },
       "its signature does not verify"},
      {"the signed version changed", [](Bytes&, Bytes& s) { s[44] = 9; }, "its signature does not verify"},
      {"the signature changed", [](Bytes&, Bytes& s) { s.back() ^= 0x80; }, "its signature does not verify"},
      {"cut short", [](Bytes&, Bytes& s) { s.resize(s.size() - 1); }, "does not match its 4 records"},
      {"empty", [](Bytes&, Bytes& s) { s.clear(); }, "it is not a version list signature"},
      {"another magic", [](Bytes&, Bytes& s) { s[0] = 'X'; }, "it is not a version list signature"},
      {"another format", [](Bytes&, Bytes& s) { s[4] = 3; }, "it has format 3; this player reads format 1"},
      {"another algorithm", [](Bytes&, Bytes& s) { s[8] = 7; }, "signature algorithm 7"},
      {"another key's id", [&](Bytes&, Bytes& s) {
         // Only the id changes and the signature bytes stay. The expected reason names the key and
         // not a failed signature, so the id has to be looked at first.
         auto id = other.Public().Id();
         std::copy(id.begin(), id.end(), s.begin() + 12);
       }, "it was signed with another key"},
      {"re-signed by another key", [&](Bytes& l, Bytes& s) {
         // A valid release by a different signer. List and signature are both read back so that
         // they belong together and the key is the only thing wrong.
         Tessel::SignRelease(release.dir.path().string(), other);
         s = BytesOf(release.dir.Read("ver.sig"));
         l = BytesOf(release.dir.Read("ver"));
       }, "it was signed with another key"},
  };
  for (const Case& c : cases) {
    // Fresh copies for each case, so that one change cannot hide or cause the refusal of the next.
    Bytes list = release.list, sig = release.signature;
    c.change(list, sig);
    auto verified = Tessel::VerifyVersionList(list, sig, release.key.Public());
    EXPECT_FALSE(verified.ok()) << c.what;
    EXPECT_NE(verified.error().find(c.error), std::string::npos) << c.what << ": " << verified.error();
  }
}

}  // namespace
