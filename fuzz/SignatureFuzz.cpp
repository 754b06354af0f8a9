// A version list and its signature "ver.sig", as the server hands them to a player with a key
// (fuzz/SignatureInput.h has the layout).
//
// The signature file is parsed (what parses serializes back to the same bytes), the list is read
// as the verifier reads it, and VerifyVersionList runs with the harness's key: it never throws,
// and what it accepts is consistent (the signed version and record count, one digest per record).
// Then the harness signs the list itself, with the mutated signature's digests resized to the
// list's records: that signature must be accepted exactly when the list can be read, and must be
// refused once a byte of the list changes.
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "fuzz/SignatureInput.h"
#include "vestra/update/Signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Tessel::VersionSignature;
  vestra::fuzz::Quiet();
  const auto in = vestra::fuzz::SignatureInput::From(data, size);
  const auto key = Tessel::SigningPublicKey::FromRaw(vestra::fuzz::FuzzPublicKey());

  std::string error;
  auto parsed = VersionSignature::Parse(in.signature, error);
  if (parsed) VESTRA_FUZZ_CHECK(parsed->Serialize() == in.signature, "a parsed signature does not serialize back");
  else VESTRA_FUZZ_CHECK(!error.empty(), "a refused signature without a reason");

  auto read = Tessel::ReadVersionList(in.list, error);
  auto verified = Tessel::VerifyVersionList(in.list, in.signature, key, error);
  if (verified) {
    VESTRA_FUZZ_CHECK(parsed && read, "accepted what cannot be read");
    VESTRA_FUZZ_CHECK(verified->version == parsed->version, "accepted another version than the signed one");
    VESTRA_FUZZ_CHECK(verified->records.size() == parsed->files.size(), "a record without its digest");
  } else {
    VESTRA_FUZZ_CHECK(!error.empty(), "refused without a reason");
  }

  // Signed by the harness: accepted exactly when the list can be read.
  VersionSignature own = parsed ? *parsed : VersionSignature{};
  own.algorithm = VersionSignature::kEd25519;
  own.keyId = key.Id();
  own.listLength = int64_t(in.list.size());
  own.listDigest = Tessel::Sha256::Of(in.list);
  own.version = read ? read->first : 0;
  own.files.resize(read ? read->second.size() : 0);
  own.signature = vestra::fuzz::FuzzSign(own.SignedMessage());
  const std::vector<uint8_t> sig = own.Serialize();
  auto mine = Tessel::VerifyVersionList(in.list, sig, key, error);
  VESTRA_FUZZ_CHECK(bool(mine) == bool(read), read ? "refused a list signed by its key" : "accepted an unreadable list");
  if (!in.list.empty()) {
    std::vector<uint8_t> changed = in.list;
    changed[changed.size() / 2] ^= 0x01;
    VESTRA_FUZZ_CHECK(!Tessel::VerifyVersionList(changed, sig, key, error), "accepted a changed list");
  }
  return 0;
}
