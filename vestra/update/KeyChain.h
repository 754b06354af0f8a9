// The keys a player accepts version lists from: the key it is built with, and the keys the
// publisher moved to since, each endorsed by the one before it (docs/signing.md, "Changing keys").
//
//   std::string ignored;
//   auto chain = Tessel::KeyChain::Load(builtIn, "<data>/DLC/", &ignored);    // re-verified from builtIn
//   auto checked = Tessel::VerifyVersionList(verBytes, sigBytes, chain);      // !ok(): refused
//   checked.value().list.records[i].sha256                                    // as with one key
//   if (checked.value().chain.Changed(chain)) checked.value().chain.Save(dir); // when the pass completes
//
// A signature file of format 2 carries endorsements ("the next public key, signed by the current
// one") and revoked key ids. A list is accepted when it is signed by the current key (the last of
// the chain), by a key its own endorsements lead to from the current key, or, while the current
// key has signed no accepted list yet, by the key before it. Revoked keys are refused from the
// list that revokes them on: as signers, as endorsers of a new key, and as endorsed keys.
//
// The chain file "ver.keys" beside "ver" keeps the accepted signature files that changed the
// chain, whole, in order: "VKEY" | int32 format 1 | int32 count | count x (int32 length, bytes).
// Load re-verifies them from the built-in key with the same rules a pass applies, so a file
// written by anyone adds no key: the first statement that does not verify ends what is read, and
// it and everything after it are ignored.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vestra/platform/errors/Result.h"
#include "vestra/update/Sha256.h"
#include "vestra/update/Signature.h"

namespace Tessel {

class KeyChain {
 public:
  static constexpr const char* Filename = "ver.keys";
  static constexpr char kMagic[4] = {'V', 'K', 'E', 'Y'};

  explicit KeyChain(const SigningPublicKey& builtIn) : _keys{builtIn} {}

  // The chain of directory (ending in '/'), re-verified from builtIn. A missing file is the
  // built-in key alone; for a file that is damaged or does not verify (entirely or from some
  // statement on), `ignored` receives the reason, and the part that verifies is the chain.
  static KeyChain Load(const SigningPublicKey& builtIn, const std::string& directory, std::string* ignored = nullptr);
  // The chain file's bytes, and the chain they make from builtIn (what Load reads).
  std::vector<uint8_t> FileBytes() const;
  static KeyChain FromFile(const SigningPublicKey& builtIn, std::span<const uint8_t> bytes, std::string* ignored);
  // Writes the chain file of directory through a temporary file renamed into place; throws
  // platform::io::IOException when it cannot be written. A chain of the built-in key alone
  // removes the file.
  void Save(const std::string& directory) const;

  // Built-in key first; the last is the current key.
  const std::vector<SigningPublicKey>& keys() const { return _keys; }
  const SigningPublicKey& Current() const { return _keys.back(); }
  const std::vector<Sha256::Digest>& revoked() const { return _revoked; }
  bool Revoked(const Sha256::Digest& id) const;
  // True when the current key has signed an accepted list (the built-in key counts as such).
  bool proven() const { return _proven; }
  // The key of the chain with this id, when it is not revoked: the keys whose signatures of what
  // is already installed (a list, its records) stay good. nullptr otherwise.
  const SigningPublicKey* Find(const Sha256::Digest& id) const;
  // The keys a new list, release info or patch list may be signed with now.
  std::vector<SigningPublicKey> Signers() const;
  // True when this chain trusts differently from `before` (it has more statements).
  bool Changed(const KeyChain& before) const { return _statements.size() != before._statements.size(); }

  // The chain after a signature file is accepted, and the key that signed it. Checks its key
  // section (endorsements that continue this chain, revocations) and its Ed25519 signature,
  // not the list it signs. The error is one sentence that says what is wrong.
  struct Admitted;
  platform::errors::Result<Admitted> Admit(const VersionSignature& sig) const;

 private:
  std::vector<SigningPublicKey> _keys;
  std::vector<Sha256::Digest> _revoked;
  bool _proven = true;
  std::vector<std::vector<uint8_t>> _statements;  // the signature files that changed the chain, in order
};

struct KeyChain::Admitted {
  KeyChain chain;
  SigningPublicKey signer;
};

struct ChainedList {
  SignedList list;
  KeyChain chain;  // the chain once the list is accepted
  SigningPublicKey signer;
};

// Checks a version list against its signature file with the chain: KeyChain::Admit, then what
// VerifyVersionList with one key checks of the list (its length, SHA-256, version, record count).
platform::errors::Result<ChainedList> VerifyVersionList(std::span<const uint8_t> list, std::span<const uint8_t> signature,
                                                        const KeyChain& chain);

}  // namespace Tessel
