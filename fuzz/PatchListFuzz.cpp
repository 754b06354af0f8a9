// The patch list "ver.patches" (docs/patches.md): the input is the whole file.
//
// PatchList::Parse never throws; what it reads serializes back to the same bytes, names only safe
// paths, and Find gives back each entry. Check against a version list accepts exactly the list
// whose length and SHA-256 it names, and with the harness's key only a list the key signed: the
// harness signs the parsed list itself, which must then pass, and must fail once one of its
// entries changes.
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/SignatureInput.h"
#include "vestra/update/PatchList.h"
#include "vestra/update/VFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Tessel::PatchList;
  vestra::fuzz::Quiet();
  const std::span<const uint8_t> bytes(data, size);
  auto parsed = PatchList::Parse(bytes);
  if (!parsed.ok()) {
    VESTRA_FUZZ_CHECK(!parsed.error().empty(), "a refused list without a reason");
    return 0;
  }
  const PatchList& list = parsed.value();
  VESTRA_FUZZ_CHECK(list.Serialize() == std::vector<uint8_t>(bytes.begin(), bytes.end()),
                    "a parsed list does not serialize back");
  for (const Tessel::PatchEntry& e : list.entries) {
    VESTRA_FUZZ_CHECK(Tessel::UnsafeNameReason(e.name).empty() && Tessel::UnsafeNameReason(e.patch).empty(),
                      "an unsafe name was kept");
    VESTRA_FUZZ_CHECK(e.len >= 0 && e.sourceLen >= 0 && e.patchLen >= 0, "a negative length was kept");
    VESTRA_FUZZ_CHECK(list.Find(e.name, e.len, e.hash, e.sourceLen, e.sourceHash, true) != nullptr, "an entry Find misses");
  }

  // A version list of the length the list names (when small): only its own digest passes.
  const std::vector<uint8_t> ver(size_t(list.listLength >= 0 && list.listLength < 4096 ? list.listLength : 0), 0x5A);
  const bool named = int64_t(ver.size()) == list.listLength && Tessel::Sha256::Of(ver) == list.listDigest;
  VESTRA_FUZZ_CHECK(PatchList::Check(list, ver, nullptr).ok() == named, "Check ignores the version list");

  const auto key = Tessel::SigningPublicKey::FromRaw(vestra::fuzz::FuzzPublicKey());
  PatchList own = list;
  own.listLength = int64_t(ver.size());
  own.listDigest = Tessel::Sha256::Of(ver);
  VESTRA_FUZZ_CHECK(list.algorithm == PatchList::kEd25519 || !PatchList::Check(own, ver, &key).ok(),
                    "an unsigned list passed a key");
  own.algorithm = PatchList::kEd25519;
  own.keyId = key.Id();
  own.signature = vestra::fuzz::FuzzSign(own.SignedMessage());
  VESTRA_FUZZ_CHECK(PatchList::Check(own, ver, &key).ok(), "a list signed by the key was refused");
  auto again = PatchList::Parse(own.Serialize());
  VESTRA_FUZZ_CHECK(again.ok() && PatchList::Check(again.value(), ver, &key).ok(), "a signed list did not read back");
  if (!own.entries.empty()) {
    own.entries[0].patchLen ^= 1;
    VESTRA_FUZZ_CHECK(!PatchList::Check(own, ver, &key).ok(), "a changed signed list was accepted");
  }
  return 0;
}
