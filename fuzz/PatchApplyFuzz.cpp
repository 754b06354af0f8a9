// The patch applier (update/Patch.h): the input is a result length, a source and a patch.
//
//   offset 0  u32  the result's length (modulo 1 MiB)
//          4  u32  the source's length (at most what is left)
//          8  ...  the source, then the patch (the rest)
//
// ApplyPatch never crashes, never writes beyond the result's buffer and fails with a reason; what
// it accepts is the length asked for. The maker's patch from the source to the input's patch bytes
// (a target the fuzzer shapes) applies back to exactly those bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "vestra/update/Patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vestra::fuzz::Quiet();
  if (size < 8) return 0;
  uint32_t len = 0, sourceLen = 0;
  std::memcpy(&len, data, 4);
  std::memcpy(&sourceLen, data + 4, 4);
  len %= 1u << 20;
  sourceLen = uint32_t(std::min<size_t>(sourceLen, size - 8));
  const std::span<const uint8_t> source(data + 8, sourceLen);
  const std::span<const uint8_t> patch(data + 8 + sourceLen, size - 8 - sourceLen);

  std::vector<uint8_t> out(len + 64, 0xA5);  // a guard past the result
  auto applied = Tessel::ApplyPatch(source, patch, std::span<uint8_t>(out.data(), len));
  if (!applied.ok()) VESTRA_FUZZ_CHECK(!applied.error().empty(), "a refused patch without a reason");
  for (size_t i = len; i < out.size(); ++i) VESTRA_FUZZ_CHECK(out[i] == 0xA5, "the applier wrote past the result");

  const std::vector<uint8_t> target(patch.begin(), patch.end());
  const std::vector<uint8_t> made = Tessel::MakePatch(source, target, 3);
  std::vector<uint8_t> rebuilt(target.size());
  auto back = Tessel::ApplyPatch(source, made, rebuilt);
  VESTRA_FUZZ_CHECK(back.ok() && rebuilt == target, "a patch the maker made does not rebuild its target");
  return 0;
}
