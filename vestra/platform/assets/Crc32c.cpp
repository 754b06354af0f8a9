/*
 * Computes a CRC-32C along one of two paths chosen at run time: the processor's instruction or
 * lookup tables. Both take and return the raw, uncomplemented state, so they are interchangeable;
 * the public function complements it on the way in and out. The hardware path feeds long inputs
 * through three parallel streams, then finishes with single words and bytes.
 */
#include "vestra/platform/assets/Crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_FEATURE_CRC32)
#include <arm_acle.h>
#endif

namespace platform::assets {
namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

// Table 0 holds the effect of one byte; table s holds that of the same byte followed by s zero
// bytes, each derived from the table before it. That is why table 0 must be complete before the
// second loop starts.
Tables MakeTables() {
  Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // `0u - (c & 1)` is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0x82F63B78u & (0u - (c & 1)));
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  return t;
}

uint32_t Software(const uint8_t* p, size_t n, uint32_t c) {
  static const Tables t = MakeTables();
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    word ^= c;
    // The first byte of the word has seven more behind it and so uses table 7; the last has none
    // and uses table 0.
    c = t[7][word & 0xFF] ^ t[6][(word >> 8) & 0xFF] ^ t[5][(word >> 16) & 0xFF] ^ t[4][(word >> 24) & 0xFF] ^
        t[3][(word >> 32) & 0xFF] ^ t[2][(word >> 40) & 0xFF] ^ t[1][(word >> 48) & 0xFF] ^ t[0][word >> 56];
    p += 8;
    n -= 8;
  }
  while (n--) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
  return c;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) uint64_t Step(uint64_t c, uint64_t word) { return _mm_crc32_u64(c, word); }
__attribute__((target("sse4.2"))) uint32_t StepByte(uint32_t c, uint8_t byte) { return _mm_crc32_u8(c, byte); }
#define VESTRA_CRC_TARGET __attribute__((target("sse4.2")))
#elif defined(__aarch64__) && defined(__ARM_FEATURE_CRC32)
uint64_t Step(uint64_t c, uint64_t word) { return __crc32cd(uint32_t(c), word); }
uint32_t StepByte(uint32_t c, uint8_t byte) { return __crc32cb(c, byte); }
#define VESTRA_CRC_TARGET
#endif

#ifdef VESTRA_CRC_TARGET
// The instruction takes three cycles and can start one a cycle, so long inputs run as three
// interleaved streams of kBlock bytes each; the first two are then moved past the bytes that
// follow them ("shifted" by kBlock zero bytes, a linear map applied with four byte tables) and
// joined with an exclusive or.
template <size_t kBlock>
struct Shift {
  uint32_t table[4][256];
};

template <size_t kBlock>
VESTRA_CRC_TARGET Shift<kBlock> MakeShift() {
  Shift<kBlock> s{};
  for (int k = 0; k < 4; ++k)
    for (uint32_t b = 0; b < 256; ++b) {
      uint64_t c = uint64_t(b) << (8 * k);
      // Running zero words through the instruction gives the shifted state itself; kBlock must be
      // a multiple of 8.
      for (size_t i = 0; i < kBlock; i += 8) c = Step(c, 0);
      s.table[k][b] = uint32_t(c);
    }
  return s;
}

template <size_t kBlock>
uint32_t Shifted(uint32_t c) {
  static const Shift<kBlock> s = MakeShift<kBlock>();
  return s.table[0][c & 0xFF] ^ s.table[1][(c >> 8) & 0xFF] ^ s.table[2][(c >> 16) & 0xFF] ^ s.table[3][c >> 24];
}

uint64_t Word(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

template <size_t kBlock>
VESTRA_CRC_TARGET uint32_t Streams(const uint8_t*& p, size_t& n, uint32_t c) {
  while (n >= 3 * kBlock) {
    // Only the first stream carries the incoming state. The others start at zero, because a CRC
    // state is linear and their parts can be joined by exclusive or.
    uint64_t a = c, b = 0, d = 0;
    for (size_t i = 0; i < kBlock; i += 8) {
      a = Step(a, Word(p + i));
      b = Step(b, Word(p + kBlock + i));
      d = Step(d, Word(p + 2 * kBlock + i));
    }
    c = Shifted<kBlock>(Shifted<kBlock>(uint32_t(a)) ^ uint32_t(b)) ^ uint32_t(d);
    p += 3 * kBlock;
    n -= 3 * kBlock;
  }
  return c;
}

VESTRA_CRC_TARGET uint32_t Hardware(const uint8_t* p, size_t n, uint32_t c) {
  // For 2005 bytes: one round of 3 * 512 leaves 469, two rounds of 3 * 64 leave 85, then ten words
  // and five single bytes.
  c = Streams<512>(p, n, c);
  c = Streams<64>(p, n, c);
  uint64_t c64 = c;
  while (n >= 8) {
    c64 = Step(c64, Word(p));
    p += 8;
    n -= 8;
  }
  c = uint32_t(c64);
  while (n--) c = StepByte(c, *p++);
  return c;
}
#else
uint32_t Hardware(const uint8_t* p, size_t n, uint32_t c) { return Software(p, n, c); }
#endif

#if defined(__x86_64__)
bool HasHardware() {
  static const bool has = __builtin_cpu_supports("sse4.2");
  return has;
}
#elif defined(__aarch64__) && defined(__ARM_FEATURE_CRC32)
bool HasHardware() { return true; }
#else
bool HasHardware() { return false; }
#endif

}  // namespace

uint32_t Crc32c(const void* data, size_t size, uint32_t crc) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t c = ~crc;
  c = HasHardware() ? Hardware(p, size, c) : Software(p, size, c);
  return ~c;
}

}  // namespace platform::assets
