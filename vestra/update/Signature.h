// Signed version lists: the signature file "ver.sig" that `vestra pack --sign` writes beside
// "ver", and its verification by a player that trusts one Ed25519 public key
// (docs/signing.md has the byte layout and the reasoning).
//
//   auto key = Tessel::SigningPublicKey::Parse(pemOrHex);                     // the trusted key
//   auto list = Tessel::VerifyVersionList(verBytes, sigBytes, key.value());   // !ok(): refused
//   list.value().records[i].sha256                                            // what file i must hash to
//
// The signature covers the version list's bytes (through their SHA-256, so also its version
// number) and the SHA-256 of every listed file; "ver" and "res" keep their formats. Only the
// verifying half is here: signing needs the private key and lives with the packer
// (tools/packer/Signing.h). Everything here is pure: no file is read or written.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vestra/platform/errors/Result.h"
#include "vestra/update/Sha256.h"

namespace Tessel {

// The Ed25519 public key a player trusts.
class SigningPublicKey {
 public:
  using Raw = std::array<uint8_t, 32>;

  // From its text: a PEM public key ("-----BEGIN PUBLIC KEY-----", what `vestra keygen --signing`
  // writes to KEY.pub) or the 32 raw key bytes as 64 hexadecimal digits. Surrounding white space
  // is ignored. The reason as the error for anything else.
  static platform::errors::Result<SigningPublicKey> Parse(std::string_view text);
  static SigningPublicKey FromRaw(const Raw& raw) { return SigningPublicKey(raw); }

  const Raw& raw() const { return _raw; }
  // The key id: the SHA-256 of the raw key. Signature files name the key that made them by it.
  Sha256::Digest Id() const { return Sha256::Of(std::span<const uint8_t>(_raw)); }
  // The raw key as 64 lower-case hexadecimal digits.
  std::string Hex() const;
  // True when `signature` (64 bytes) is this key's Ed25519 signature of `message`.
  bool Verify(std::span<const uint8_t> message, std::span<const uint8_t> signature) const;

 private:
  explicit SigningPublicKey(const Raw& raw) : _raw(raw) {}
  Raw _raw{};
};

// "The next public key, signed by the current one": the statement with which a publisher changes
// keys without an application update (docs/signing.md, "Changing keys"). 128 bytes inside a
// signature file; `vestra endorse` writes one to a file of its own (FileBytes).
struct KeyEndorsement {
  // Before the signed bytes, so that no signature of a list or of anything else passes for one.
  static constexpr std::string_view kContext = "Vestra key endorsement\n";
  static constexpr char kFileMagic[4] = {'V', 'E', 'N', 'D'};
  static constexpr size_t kSize = 128;  // signer id, endorsed key, signature

  Sha256::Digest signer{};       // the key id of the key that endorses
  SigningPublicKey::Raw next{};  // the endorsed Ed25519 public key
  std::array<uint8_t, 64> signature{};

  // What the signer signs: kContext, the signer's id and the endorsed key.
  std::vector<uint8_t> SignedMessage() const;
  // True when `by` is the signer and the signature is its signature of the statement.
  bool VerifiedBy(const SigningPublicKey& by) const;
  // The endorsement file: "VEND", int32 format 1, then the 128 bytes.
  std::vector<uint8_t> FileBytes() const;
  static platform::errors::Result<KeyEndorsement> ParseFile(std::span<const uint8_t> bytes);
};

// The content of a signature file "ver.sig".
struct VersionSignature {
  static constexpr const char* Filename = "ver.sig";
  static constexpr char kMagic[4] = {'V', 'S', 'I', 'G'};
  static constexpr int32_t kFormat = 1;
  // Format 2: format 1 with a key section (revoked key ids and endorsements) before the
  // signature; written only when the section is not empty, so a release that changes no key
  // keeps format 1 byte for byte.
  static constexpr int32_t kFormatKeys = 2;
  static constexpr int32_t kEd25519 = 1;
  // Put before the signed bytes, so a signature made by this key for anything else never
  // passes for a version list's.
  static constexpr std::string_view kContext = "Vestra version list signature\n";
  static constexpr size_t kHeaderSize = 92;     // up to the file digests
  static constexpr size_t kSignatureSize = 64;  // Ed25519

  int32_t algorithm = kEd25519;
  Sha256::Digest keyId{};
  int32_t version = 0;                // the version of "ver"
  int64_t listLength = 0;             // the length of "ver" in bytes
  Sha256::Digest listDigest{};        // the SHA-256 of "ver"
  std::vector<Sha256::Digest> files;  // the SHA-256 of the file of every record of "ver", in its order
  // The key section (format 2): key ids the publisher revokes, and endorsements, in order (each
  // endorses the key the next one is signed with, the last the key this file is signed with).
  std::vector<Sha256::Digest> revoked;
  std::vector<KeyEndorsement> endorsements;
  std::array<uint8_t, kSignatureSize> signature{};

  int32_t Format() const { return revoked.empty() && endorsements.empty() ? kFormat : kFormatKeys; }

  // Everything before the signature, as stored.
  std::vector<uint8_t> Unsigned() const;
  // What the key signs: kContext followed by Unsigned().
  std::vector<uint8_t> SignedMessage() const;
  // The whole file: Unsigned() followed by the signature.
  std::vector<uint8_t> Serialize() const;
  // Reads a signature file of format 1 or 2; the reason as the error when it is not one (wrong
  // magic, another format or algorithm, a length that does not match its counts, a format 2 file
  // with an empty key section).
  static platform::errors::Result<VersionSignature> Parse(std::span<const uint8_t> bytes);
};

// A record of a verified version list and the SHA-256 its file must have.
struct SignedRecord {
  std::string name;
  int64_t len = 0;
  std::string hash;
  Sha256::Digest sha256{};
};

struct SignedList {
  int32_t version = 0;
  std::vector<SignedRecord> records;  // every record of "ver", in its order
};

// The version number and records of a version list's bytes; the reason as the error when they
// cannot be read as one.
struct ListRecord {
  std::string name;
  int64_t len = 0;
  std::string hash;
};
platform::errors::Result<std::pair<int32_t, std::vector<ListRecord>>> ReadVersionList(std::span<const uint8_t> list);

// Checks a version list against its signature file with the trusted key (a key section is read
// but adds no trust: KeyChain.h follows endorsements). The error is one
// sentence that says what is wrong, when:
//   - the signature file cannot be read as one;
//   - it names another key than `key` (signed with another key);
//   - its Ed25519 signature does not verify (the signature file was changed);
//   - the list's length or SHA-256 differs from the signed ones (the list was changed), or its
//     version or record count differs from the signed ones.
platform::errors::Result<SignedList> VerifyVersionList(std::span<const uint8_t> list, std::span<const uint8_t> signature,
                                                       const SigningPublicKey& key);

// The checks of VerifyVersionList that concern the list, for a signature file whose signature
// was verified already (KeyChain.h): the list's length, SHA-256, version and record count.
platform::errors::Result<SignedList> MatchSignedList(std::span<const uint8_t> list, const VersionSignature& sig);

}  // namespace Tessel
