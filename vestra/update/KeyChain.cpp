/*
 * Decides which public keys may sign a version list and keeps that decision across runs. Admit is
 * the one step that extends a chain: it works on a copy, follows the endorsements, checks the
 * signature, applies the revocations and returns the new chain with the signer. FromFile replays
 * the stored signature files through the same Admit, starting at the built-in key, so their order
 * matters. VerifyVersionList hands the new chain back beside the list; nothing reaches the disk
 * until Save is called.
 */
#include "vestra/update/KeyChain.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "vestra/platform/io/Errors.h"

namespace Tessel {

using platform::errors::Failure;
using platform::errors::Result;

namespace {

std::string ShortId(const Sha256::Digest& id) { return Sha256::Text(id).substr(0, 16); }

void PutI32(std::vector<uint8_t>& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
int32_t GetI32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(p[i]) << (8 * i);
  return int32_t(v);
}

}  // namespace

bool KeyChain::Revoked(const Sha256::Digest& id) const {
  return std::find(_revoked.begin(), _revoked.end(), id) != _revoked.end();
}

// Superseded keys are still found here, unlike in Signers. The pointer leads into _keys, so it is
// good only while this chain lives unchanged.
const SigningPublicKey* KeyChain::Find(const Sha256::Digest& id) const {
  if (Revoked(id)) return nullptr;
  for (const SigningPublicKey& key : _keys)
    if (key.Id() == id) return &key;
  return nullptr;
}

// With keys A, B and _proven false the answer is B, A; once B has signed an accepted list it is B
// alone. It is empty when the keys that would count are revoked.
std::vector<SigningPublicKey> KeyChain::Signers() const {
  std::vector<SigningPublicKey> out;
  if (!Revoked(Current().Id())) out.push_back(Current());
  // Until the new key has signed an accepted list, the one before it still signs.
  if (!_proven && _keys.size() > 1 && !Revoked(_keys[_keys.size() - 2].Id())) out.push_back(_keys[_keys.size() - 2]);
  return out;
}

Result<KeyChain::Admitted> KeyChain::Admit(const VersionSignature& sig) const {
  KeyChain next = *this;
  // The endorsements: one that leads to a key the chain has already adds nothing and is passed
  // over (a release carries the whole way from an old key for players that skipped releases, and
  // an application built with a newer key meets the endorsements of the keys before it; the
  // file's signature covers them all). The others must continue the chain from its current key,
  // one after the other.
  const size_t known = _keys.size();
  for (const KeyEndorsement& e : sig.endorsements) {
    const auto endorsed = SigningPublicKey::FromRaw(e.next);
    // The search is in next, so a key that the same file endorses twice is added once.
    if (std::any_of(next._keys.begin(), next._keys.end(), [&](const SigningPublicKey& k) { return k.raw() == e.next; }))
      continue;
    const SigningPublicKey& tip = next.Current();
    if (next.Revoked(e.signer))
      return Failure{fmt::format("it carries an endorsement signed with the revoked key {}", Sha256::Text(e.signer))};
    if (e.signer != tip.Id())
      return Failure{fmt::format("it carries an endorsement of the key {}... by the key {}..., which is not this "
                                 "player's current key {}... (a forged endorsement, or one that skips a key)",
                                 ShortId(endorsed.Id()), ShortId(e.signer), ShortId(tip.Id()))};
    if (next.Revoked(endorsed.Id()))
      return Failure{fmt::format("it endorses the revoked key {}", Sha256::Text(endorsed.Id()))};
    if (!e.VerifiedBy(tip))
      return Failure{fmt::format("its endorsement of the key {}... by the key {}... does not verify (a forged "
                                 "endorsement, or the signature file was changed after it was signed)",
                                 ShortId(endorsed.Id()), ShortId(e.signer))};
    // The added key becomes the tip that must sign the next endorsement: from A, the steps A to B
    // and B to C pass in that order; reversed, the first is refused, being signed by B while the
    // tip is A.
    next._keys.push_back(endorsed);
    next._proven = false;
  }

  // The signer: a key this chain accepts now, or one that this file's endorsements added.
  if (Revoked(sig.keyId))
    return Failure{fmt::format("it was signed with the revoked key {}", Sha256::Text(sig.keyId))};
  // Taken from the chain as it was before this file's endorsements, so the key that endorses its
  // successor may also sign the file that introduces it.
  std::vector<SigningPublicKey> signers = Signers();
  signers.insert(signers.end(), next._keys.begin() + std::ptrdiff_t(known), next._keys.end());
  auto signer = std::find_if(signers.begin(), signers.end(), [&](const SigningPublicKey& k) { return k.Id() == sig.keyId; });
  if (signer == signers.end()) {
    const bool superseded = std::any_of(_keys.begin(), _keys.end(), [&](const SigningPublicKey& k) { return k.Id() == sig.keyId; });
    if (superseded)
      return Failure{fmt::format("it was signed with the key {}..., which this player no longer accepts: the key {}... "
                                 "replaced it",
                                 ShortId(sig.keyId), ShortId(next.Current().Id()))};
    return Failure{fmt::format("it was signed with another key (key id {}...; this player trusts the key {}...)",
                               ShortId(sig.keyId), ShortId(next.Current().Id()))};
  }
  if (!signer->Verify(sig.SignedMessage(), sig.signature))
    return Failure{"its signature does not verify: the signature file was changed after it was signed"};

  // The revocations: never the signer or a key after it (the chain would end there).
  const auto position = [&](const Sha256::Digest& id) {
    // An id outside the chain gets the position one past the end, which the test below tells apart
    // from a key.
    for (size_t i = 0; i < next._keys.size(); ++i)
      if (next._keys[i].Id() == id) return i;
    return next._keys.size();
  };
  const size_t signedAt = position(sig.keyId);
  for (const Sha256::Digest& id : sig.revoked) {
    // With keys A, B, C and B as signer, A may be revoked (position 0 is below 1), B and C may
    // not, and an unknown id (position 3) passes.
    if (position(id) >= signedAt && position(id) < next._keys.size())
      return Failure{fmt::format("it revokes the key {}..., which signs it or follows the key that does",
                                 ShortId(id))};
    // Unknown ids are kept too, so a later endorsement of such a key is refused; a repeated id is
    // stored once.
    if (!next.Revoked(id)) next._revoked.push_back(id);
  }
  // A file signed by A that introduces B leaves this false; the first one signed by B turns it
  // true, and that alone counts as a change to be stored.
  const bool proven = next._proven || sig.keyId == next.Current().Id();
  const bool changed = next._keys.size() != _keys.size() || next._revoked.size() != _revoked.size() ||
                       proven != _proven;
  next._proven = proven;
  // The whole signature file is kept because FromFile rebuilds this state by admitting it again;
  // files that change nothing do not make the list grow.
  if (changed) next._statements.push_back(sig.Serialize());
  const SigningPublicKey key = *signer;
  return Admitted{std::move(next), key};
}

std::vector<uint8_t> KeyChain::FileBytes() const {
  std::vector<uint8_t> out(std::begin(kMagic), std::end(kMagic));
  PutI32(out, 1);
  PutI32(out, int32_t(_statements.size()));
  for (const std::vector<uint8_t>& s : _statements) {
    PutI32(out, int32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

KeyChain KeyChain::FromFile(const SigningPublicKey& builtIn, std::span<const uint8_t> bytes, std::string* ignored) {
  KeyChain chain(builtIn);
  // Returns a copy of the chain as far as it has been verified, so the statements before the bad
  // one keep their effect.
  const auto ignore = [&](const std::string& why) {
    if (ignored) *ignored = why;
    return chain;
  };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), kMagic, 4) != 0) return ignore("it is not a chain of keys");
  if (int32_t format = GetI32(bytes.data() + 4); format != 1)
    return ignore(fmt::format("it has format {}; this player reads format 1", format));
  const int32_t count = GetI32(bytes.data() + 8);
  size_t at = 12;
  for (int32_t i = 0; i < count; ++i) {
    // The offset never passes bytes.size(), so this unsigned difference cannot wrap; the length
    // test below keeps that true.
    if (bytes.size() - at < 4) return ignore(fmt::format("it is cut short at statement {} of {}", i + 1, count));
    const int32_t length = GetI32(bytes.data() + at);
    at += 4;
    if (length < 0 || bytes.size() - at < size_t(length))
      return ignore(fmt::format("it is cut short at statement {} of {}", i + 1, count));
    auto sig = VersionSignature::Parse(bytes.subspan(at, size_t(length)));
    at += size_t(length);
    if (!sig.ok()) return ignore(fmt::format("its statement {} of {} cannot be read: {}", i + 1, count, sig.error()));
    auto admitted = chain.Admit(sig.value());
    if (!admitted.ok())
      return ignore(fmt::format("its statement {} of {} does not verify: {}", i + 1, count, admitted.error()));
    chain = std::move(admitted.value().chain);
  }
  // A negative count skips the loop and ends here. Surplus bytes are reported, but the chain built
  // so far is still returned.
  if (count < 0 || at != bytes.size()) return ignore("it does not end after its statements (damaged)");
  return chain;
}

KeyChain KeyChain::Load(const SigningPublicKey& builtIn, const std::string& directory, std::string* ignored) {
  std::ifstream in(directory + Filename, std::ios::binary);
  if (!in) return KeyChain(builtIn);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return FromFile(builtIn, bytes, ignored);
}

void KeyChain::Save(const std::string& directory) const {
  const std::string path = directory + Filename;
  // No statements means the built-in key alone; an old file must go, or the next Load would bring
  // its keys back. One already absent is success.
  if (_statements.empty()) {
    if (std::remove(path.c_str()) == 0 || errno == ENOENT) return;
    throw platform::io::IOException("cannot remove " + path + ": " + std::strerror(errno), errno);
  }
  const std::string temporary = path + ".tmp";
  const std::vector<uint8_t> bytes = FileBytes();
  bool ok = false;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Flushed so that a write error shows in the stream's state before the rename can replace the
    // old file.
    out.flush();
    ok = bool(out);
  }
  if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return;
  const int err = errno;
  std::remove(temporary.c_str());
  throw platform::io::IOException("cannot write " + path + ": " + std::strerror(err), err);
}

// The list is matched only after Admit has accepted the signature file. A refusal at any step
// returns no chain, so the caller goes on with the one it has.
Result<ChainedList> VerifyVersionList(std::span<const uint8_t> list, std::span<const uint8_t> signature,
                                      const KeyChain& chain) {
  auto parsed = VersionSignature::Parse(signature);
  if (!parsed.ok()) return Failure{"the signature file cannot be used: " + parsed.error()};
  auto admitted = chain.Admit(parsed.value());
  if (!admitted.ok()) return Failure{admitted.error()};
  auto matched = MatchSignedList(list, parsed.value());
  if (!matched.ok()) return Failure{matched.error()};
  return ChainedList{std::move(matched.value()), std::move(admitted.value().chain), admitted.value().signer};
}

}  // namespace Tessel
