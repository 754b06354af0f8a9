// The CRC-32 engines behind CRC32: the reflected polynomial 0xEDB88320 (IEEE 802.3, the CRC of
// zlib and PNG). Every function takes and returns the raw register (no complement), so
// Update(Update(r, a), b) == Update(r, a + b).
//
//   Bytewise   one table lookup per byte; the reference the others are tested against
//   Slicing8   8 tables, 8 bytes per step (portable)
//   Slicing16  16 tables, 16 bytes per step (portable; the fallback)
//   Clmul      carry-less multiplication (x86-64): on 256-bit registers (VPCLMULQDQ with AVX2)
//              where the processor has them, 256 bytes per step, for inputs of 512 bytes and
//              more; otherwise, and for shorter inputs, Clmul128
//   Clmul128   carry-less multiplication on 128-bit registers (PCLMULQDQ with SSE4.1), folding
//              64 bytes per step, tails by Slicing16
//
// Update() uses the fastest engine this processor supports, chosen once at first use (by the
// processor's feature flags, asked at run time; any other processor gets Slicing16).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tessel::Crc32Kernels {

enum class Path { Bytewise, Slicing8, Slicing16, Clmul, Clmul128 };

const char* PathName(Path path);
bool Available(Path path);
Path Best();

uint32_t Update(uint32_t crc, const uint8_t* data, size_t size);
uint32_t UpdateWith(Path path, uint32_t crc, const uint8_t* data, size_t size);

// The CRC-32 of A followed by B from the CRC-32 of A, that of B and B's length, without the bytes
// (finished CRCs, as CRC32::Compute gives them: Combine(Compute(a), Compute(b), b.size()) ==
// Compute(a + b)). Costs a few dozen carry-less products whatever the length: a file written from
// pieces whose CRCs are known is hashed without reading it back.
uint32_t Combine(uint32_t first, uint32_t second, uint64_t secondLength);

}  // namespace Tessel::Crc32Kernels
