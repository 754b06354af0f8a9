// A version list and its signature "ver.sig", as the server hands them to a player with a key
// (fuzz/SignatureInput.h has the layout).
//
// The signature file is parsed (what parses serializes back to the same bytes), the list is read
// as the verifier reads it, and VerifyVersionList runs with the harness's key: it never throws,
// and what it accepts is consistent (the signed version and record count, one digest per record).
// Then the harness signs the list itself, with the mutated signature's digests resized to the
// list's records: that signature must be accepted exactly when the list can be read, and must be
// refused once a byte of the list changes. With the chain of keys that starts at the harness's
// key (KeyChain.h) the same holds, and a list signed by the harness's next key with the
// harness's endorsement of it moves the chain to that key.
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "fuzz/SignatureInput.h"
#include "vestra/update/KeyChain.h"
#include "vestra/update/Signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Tessel::VersionSignature;
  vestra::fuzz::Quiet();
  const auto in = vestra::fuzz::SignatureInput::From(data, size);
  const auto key = Tessel::SigningPublicKey::FromRaw(vestra::fuzz::FuzzPublicKey());

  auto parsed = VersionSignature::Parse(in.signature);
  if (parsed.ok())
    VESTRA_FUZZ_CHECK(parsed.value().Serialize() == in.signature, "a parsed signature does not serialize back");
  else VESTRA_FUZZ_CHECK(!parsed.error().empty(), "a refused signature without a reason");

  // The chain: what it accepts was signed by a key it follows, and reads back from its file.
  const Tessel::KeyChain chain(key);
  auto chained = Tessel::VerifyVersionList(in.list, in.signature, chain);
  if (chained.ok()) {
    VESTRA_FUZZ_CHECK(parsed.ok() && chained.value().signer.Id() == parsed.value().keyId, "accepted another signer");
    VESTRA_FUZZ_CHECK(chained.value().list.version == parsed.value().version, "accepted another version");
    std::string ignored;
    const auto again = Tessel::KeyChain::FromFile(key, chained.value().chain.FileBytes(), &ignored);
    VESTRA_FUZZ_CHECK(ignored.empty() && again.Current().Id() == chained.value().chain.Current().Id(),
                      "an accepted chain does not read back from its file");
  } else {
    VESTRA_FUZZ_CHECK(!chained.error().empty(), "the chain refused without a reason");
  }
  {
    std::string ignored;
    (void)Tessel::KeyChain::FromFile(key, in.signature, &ignored);  // any bytes as a chain file: never throws
  }

  auto read = Tessel::ReadVersionList(in.list);
  auto verified = Tessel::VerifyVersionList(in.list, in.signature, key);
  if (verified.ok()) {
    VESTRA_FUZZ_CHECK(parsed.ok() && read.ok(), "accepted what cannot be read");
    VESTRA_FUZZ_CHECK(verified.value().version == parsed.value().version, "accepted another version than the signed one");
    VESTRA_FUZZ_CHECK(verified.value().records.size() == parsed.value().files.size(), "a record without its digest");
  } else {
    VESTRA_FUZZ_CHECK(!verified.error().empty(), "refused without a reason");
  }

  // Signed by the harness: accepted exactly when the list can be read.
  VersionSignature own = parsed.ok() ? parsed.value() : VersionSignature{};
  own.algorithm = VersionSignature::kEd25519;
  own.keyId = key.Id();
  own.listLength = int64_t(in.list.size());
  own.listDigest = Tessel::Sha256::Of(in.list);
  own.version = read.ok() ? read.value().first : 0;
  own.files.resize(read.ok() ? read.value().second.size() : 0);
  own.endorsements.clear();  // the mutated ones are no statements of the harness's key
  std::erase(own.revoked, key.Id());
  own.signature = vestra::fuzz::FuzzSign(own.SignedMessage());
  const std::vector<uint8_t> sig = own.Serialize();
  auto mine = Tessel::VerifyVersionList(in.list, sig, key);
  VESTRA_FUZZ_CHECK(mine.ok() == read.ok(), read.ok() ? "refused a list signed by its key" : "accepted an unreadable list");
  VESTRA_FUZZ_CHECK(Tessel::VerifyVersionList(in.list, sig, chain).ok() == read.ok(),
                    "the chain of the key judged its list otherwise");
  if (!in.list.empty()) {
    std::vector<uint8_t> changed = in.list;
    changed[changed.size() / 2] ^= 0x01;
    VESTRA_FUZZ_CHECK(!Tessel::VerifyVersionList(changed, sig, key).ok(), "accepted a changed list");
  }

  // Signed by the next key with the harness's endorsement of it: accepted exactly when the list
  // can be read (and revokes nothing of the chain), and then the next key is the current one.
  Tessel::KeyEndorsement endorsement;
  endorsement.signer = key.Id();
  endorsement.next = vestra::fuzz::FuzzPublicKey(1);
  endorsement.signature = vestra::fuzz::FuzzSign(endorsement.SignedMessage());
  const auto next = Tessel::SigningPublicKey::FromRaw(endorsement.next);
  own.keyId = next.Id();
  own.endorsements = {endorsement};
  std::erase(own.revoked, next.Id());
  own.signature = vestra::fuzz::FuzzSign(own.SignedMessage(), 1);
  auto moved = Tessel::VerifyVersionList(in.list, own.Serialize(), chain);
  VESTRA_FUZZ_CHECK(moved.ok() == read.ok(), read.ok() ? "refused a list signed by an endorsed key" : "accepted an unreadable list");
  if (moved.ok()) VESTRA_FUZZ_CHECK(moved.value().chain.Current().Id() == next.Id(), "the endorsed key is not the current one");
  return 0;
}
