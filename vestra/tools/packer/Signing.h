// Signing releases: the Ed25519 private key of a publisher and the signature file "ver.sig"
// that covers a packed version list and every file it lists (docs/signing.md). Build-pipeline
// code: `vestra keygen --signing` and `vestra pack --sign` use it; a player only verifies
// (update/Signature.h) and never links this.
//
//   auto key = Tessel::SigningKey::Generate();
//   key.SavePrivate("release.key");            // PEM (PKCS #8), mode 0600, never replaces a file
//   key.SavePublic("release.key.pub");         // PEM; what players are configured with
//   ...
//   auto key = Tessel::SigningKey::Load("release.key");
//   Tessel::SignRelease("site/hot/DLC/Linux", key);   // writes site/hot/DLC/Linux/ver.sig
//
// The private key never appears in a message, a log line or an exception text. A passphrase,
// when given, encrypts the private key file (AES-256-CBC with the PKCS #8 key derivation of
// OpenSSL); Load then needs the same passphrase.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "vestra/update/Signature.h"

namespace Tessel {

class SigningError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SigningKey {
 public:
  // A fresh key from the system's random source.
  static SigningKey Generate();
  // Reads a PEM private key file (what SavePrivate writes; an Ed25519 key from `openssl genpkey
  // -algorithm ed25519` too). Throws SigningError naming the file and what is wrong: missing,
  // not a private key, encrypted and no or a wrong passphrase, not Ed25519. `warning` (when
  // given) receives a note when other users may read the file, "" otherwise.
  static SigningKey Load(const std::string& path, const std::string& passphrase = {}, std::string* warning = nullptr);

  ~SigningKey();
  SigningKey(SigningKey&&) noexcept;
  SigningKey& operator=(SigningKey&&) noexcept;

  // Creates `path` with mode 0600 (refusing to replace an existing file) and writes the key.
  void SavePrivate(const std::string& path, const std::string& passphrase = {}) const;
  // Writes the public key as PEM ("-----BEGIN PUBLIC KEY-----"), replacing the file.
  void SavePublic(const std::string& path) const;
  std::string PublicPem() const;
  SigningPublicKey Public() const;
  std::array<uint8_t, 64> Sign(std::span<const uint8_t> message) const;

 private:
  struct Key;
  explicit SigningKey(std::unique_ptr<Key> key);
  std::unique_ptr<Key> _key;
};

// What a release says about keys (docs/signing.md, "Changing keys"): the endorsements that lead
// players from older keys to the signing key, oldest first, and the key ids it revokes. Empty:
// the signature has format 1, byte for byte as before keys could change.
struct KeyStatements {
  std::vector<KeyEndorsement> endorsements;
  std::vector<Sha256::Digest> revoked;
};

// "The next public key, signed by the current one": `current` endorses `next`.
KeyEndorsement Endorse(const SigningKey& current, const SigningPublicKey& next);
// Reads an endorsement file (`vestra endorse`); throws SigningError naming the file.
KeyEndorsement LoadEndorsement(const std::string& path);

// Throws SigningError when a signature by `signer` cannot carry these statements (SignRelease's
// rules below), so that a tool can refuse them before it packs anything.
void CheckKeyStatements(const KeyStatements& keys, const SigningPublicKey& signer);

// Signs the release in `dir`: reads dir/"ver", hashes every file it lists (each must exist below
// dir with the listed length and CRC-32 hash text, so that what is signed is a release players
// can install), and writes dir/"ver.sig" through a temporary file. With key statements the
// endorsements must form one chain that ends at `key` (each endorses the key of the next, the
// last endorses `key`), and neither `key` nor an endorsed key may be revoked. Throws
// SigningError naming what does not match.
VersionSignature SignRelease(const std::string& dir, const SigningKey& key, const KeyStatements& keys = {});

}  // namespace Tessel
