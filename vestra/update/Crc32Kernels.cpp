#include "vestra/update/Crc32Kernels.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VESTRA_CRC_X86 1
#endif

namespace Tessel::Crc32Kernels {

namespace {

constexpr uint32_t Polynomial = 0xEDB88320u;

struct Tables {
  uint32_t t[16][256];
  Tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i;
      for (int k = 0; k < 8; ++k) r = (r >> 1) ^ ((r & 1) ? Polynomial : 0);
      t[0][i] = r;
    }
    for (int k = 1; k < 16; ++k)
      for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};

const Tables& tables() {
  static const Tables instance;
  return instance;
}

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);  // the class refuses big-endian processors, so this is little-endian
  return v;
}

uint32_t bytewise(uint32_t crc, const uint8_t* p, size_t n) {
  const uint32_t* t = tables().t[0];
  while (n--) crc = (crc >> 8) ^ t[(crc ^ *p++) & 0xFF];
  return crc;
}

uint32_t slicing8(uint32_t crc, const uint8_t* p, size_t n) {
  const auto& t = tables().t;
  while (n >= 8) {
    uint32_t a = load32(p) ^ crc, b = load32(p + 4);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][b & 0xFF] ^
          t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
    p += 8;
    n -= 8;
  }
  return bytewise(crc, p, n);
}

uint32_t slicing16(uint32_t crc, const uint8_t* p, size_t n) {
  const auto& t = tables().t;
  while (n >= 16) {
    uint32_t a = load32(p) ^ crc, b = load32(p + 4), c = load32(p + 8), d = load32(p + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    p += 16;
    n -= 16;
  }
  return bytewise(crc, p, n);
}

#ifdef VESTRA_CRC_X86
// Folding with carry-less products, in the bit-reflected domain. The constants are
// x^k mod P(x) (bit-reflected, shifted left by one) for the fold distances used:
// 4x128 bits (k1, k2), 128 bits (k3, k4), 64 to 32 bits (k5), and the Barrett pair
// (P(x) itself and floor(x^64 / P(x))).
// acc * x^128 + next, modulo P, with k = (x^(128+32) mod P, x^(128-32) mod P).
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold128(__m128i acc, __m128i next, __m128i k) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x00), _mm_clmulepi64_si128(acc, k, 0x11)), next);
}

// The last steps of every folding engine: `x1` holds the register folded up to `p`; the 16-byte
// blocks left are folded in, the 128 bits reduced to 32 (Barrett) and the last bytes done by
// table.
__attribute__((target("pclmul,sse4.1"))) inline uint32_t finish128(__m128i x1, const uint8_t* p, size_t n) {
  alignas(16) static const uint64_t k3k4[2] = {0x1751997d0ull, 0x0ccaa009eull};
  alignas(16) static const uint64_t k5[2] = {0x163cd6124ull, 0};
  alignas(16) static const uint64_t poly[2] = {0x1db710641ull, 0x1f7011641ull};
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  while (n >= 16) {
    x1 = fold128(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), k);
    p += 16;
    n -= 16;
  }

  // 128 bits to 64, then to 32 bits.
  const __m128i mask32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i t = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(k5));
  t = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x00), t);

  // Barrett reduction.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), k, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return slicing16(uint32_t(_mm_extract_epi32(x1, 1)), p + 0, n);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t clmul(uint32_t crc, const uint8_t* p, size_t n) {
  if (n < 64) return slicing16(crc, p, n);
  alignas(16) static const uint64_t k1k2[2] = {0x154442bd4ull, 0x1c6e41596ull};
  alignas(16) static const uint64_t k3k4[2] = {0x1751997d0ull, 0x0ccaa009eull};

  const __m128i* v = reinterpret_cast<const __m128i*>(p);
  __m128i x1 = _mm_xor_si128(_mm_loadu_si128(v + 0), _mm_cvtsi32_si128(int(crc)));
  __m128i x2 = _mm_loadu_si128(v + 1);
  __m128i x3 = _mm_loadu_si128(v + 2);
  __m128i x4 = _mm_loadu_si128(v + 3);
  p += 64;
  n -= 64;

  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  while (n >= 64) {
    v = reinterpret_cast<const __m128i*>(p);
    __m128i a1 = _mm_clmulepi64_si128(x1, k, 0x00), b1 = _mm_clmulepi64_si128(x1, k, 0x11);
    __m128i a2 = _mm_clmulepi64_si128(x2, k, 0x00), b2 = _mm_clmulepi64_si128(x2, k, 0x11);
    __m128i a3 = _mm_clmulepi64_si128(x3, k, 0x00), b3 = _mm_clmulepi64_si128(x3, k, 0x11);
    __m128i a4 = _mm_clmulepi64_si128(x4, k, 0x00), b4 = _mm_clmulepi64_si128(x4, k, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(a1, b1), _mm_loadu_si128(v + 0));
    x2 = _mm_xor_si128(_mm_xor_si128(a2, b2), _mm_loadu_si128(v + 1));
    x3 = _mm_xor_si128(_mm_xor_si128(a3, b3), _mm_loadu_si128(v + 2));
    x4 = _mm_xor_si128(_mm_xor_si128(a4, b4), _mm_loadu_si128(v + 3));
    p += 64;
    n -= 64;
  }

  // Four lanes into one.
  const __m128i k128 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  x1 = fold128(x1, x2, k128);
  x1 = fold128(x1, x3, k128);
  x1 = fold128(x1, x4, k128);
  return finish128(x1, p, n);
}

// The same folding on 256-bit registers (VPCLMULQDQ with AVX2): eight registers, 256 bytes a
// step, each register folded 2048 bits ahead; then the eight into one (256 bits apart), its two
// halves into one (128 bits apart), and the rest as in clmul.
// (Macros, not functions: a function passing 256-bit values would change the ABI of this file,
// which is built for processors without AVX.)
#define VESTRA_FOLD256(acc, next, k)                                                                        \
  _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(acc, k, 0x00), _mm256_clmulepi64_epi128(acc, k, 0x11)), \
                   next)
#define VESTRA_LOAD256(at) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))

__attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1"))) uint32_t clmul256(uint32_t crc, const uint8_t* p, size_t n) {
  if (n < 512) return clmul(crc, p, n);
  // x^(D+32) and x^(D-32) mod P for fold distances D of 2048 and 256 bits, as in clmul.
  const __m256i k2048 = _mm256_setr_epi64x(0x11542778aLL, 0x1322d1430LL, 0x11542778aLL, 0x1322d1430LL);
  const __m256i k256 = _mm256_setr_epi64x(0x0f1da05aaLL, 0x15a546366LL, 0x0f1da05aaLL, 0x15a546366LL);
  __m256i x[8];
  for (int i = 0; i < 8; ++i) x[i] = VESTRA_LOAD256(p + 32 * i);
  x[0] = _mm256_xor_si256(x[0], _mm256_setr_epi32(int(crc), 0, 0, 0, 0, 0, 0, 0));
  p += 256;
  n -= 256;
  while (n >= 256) {
    for (int i = 0; i < 8; ++i) x[i] = VESTRA_FOLD256(x[i], VESTRA_LOAD256(p + 32 * i), k2048);
    p += 256;
    n -= 256;
  }
  __m256i y = x[0];
  for (int i = 1; i < 8; ++i) y = VESTRA_FOLD256(y, x[i], k256);
  while (n >= 32) {
    y = VESTRA_FOLD256(y, VESTRA_LOAD256(p), k256);
    p += 32;
    n -= 32;
  }
  alignas(16) static const uint64_t k3k4[2] = {0x1751997d0ull, 0x0ccaa009eull};
  const __m128i k128 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  return finish128(fold128(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1), k128), p, n);
}

bool clmul_supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

bool clmul256_supported() {
  __builtin_cpu_init();
  return clmul_supported() && __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2");
}
#endif

using Engine = uint32_t (*)(uint32_t, const uint8_t*, size_t);

Engine engine_of(Path path) {
  switch (path) {
    case Path::Bytewise: return bytewise;
    case Path::Slicing8: return slicing8;
    case Path::Slicing16: return slicing16;
    case Path::Clmul:
#ifdef VESTRA_CRC_X86
      if (clmul256_supported()) return clmul256;
      return clmul_supported() ? clmul : nullptr;
#else
      return nullptr;
#endif
    case Path::Clmul128:
#ifdef VESTRA_CRC_X86
      return clmul_supported() ? clmul : nullptr;
#else
      return nullptr;
#endif
  }
  return nullptr;
}

Engine best_engine() {
  static const Engine chosen = engine_of(Best());
  return chosen;
}

}  // namespace

const char* PathName(Path path) {
  switch (path) {
    case Path::Bytewise: return "bytewise";
    case Path::Slicing8: return "slicing-by-8";
    case Path::Slicing16: return "slicing-by-16";
    case Path::Clmul: return "carry-less multiplication";
    case Path::Clmul128: return "carry-less multiplication, 128-bit registers";
  }
  return "?";
}

bool Available(Path path) { return engine_of(path) != nullptr; }

Path Best() { return Available(Path::Clmul) ? Path::Clmul : Path::Slicing16; }

uint32_t Update(uint32_t crc, const uint8_t* data, size_t size) { return best_engine()(crc, data, size); }

namespace {

// Polynomial arithmetic modulo P in the bit-reflected form: bit 31 is x^0.
uint32_t MultiplyModP(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
    if (a & m) {
      product ^= b;
      if ((a & (m - 1)) == 0) break;
    }
    b = (b & 1) ? (b >> 1) ^ Polynomial : b >> 1;
  }
  return product;
}

// x^(2^k) mod P for k = 0..63.
struct Powers {
  uint32_t p[64];
  Powers() {
    uint32_t x = 1u << 30;  // x^1
    for (int k = 0; k < 64; ++k) {
      p[k] = x;
      x = MultiplyModP(x, x);
    }
  }
};

}  // namespace

uint32_t Combine(uint32_t first, uint32_t second, uint64_t secondLength) {
  static const Powers powers;
  // first * x^(8 * secondLength) mod P, by the binary digits of the bit count.
  uint32_t shift = 1u << 31;  // x^0
  for (int k = 3; secondLength != 0 && k < 64; secondLength >>= 1, ++k)
    if (secondLength & 1) shift = MultiplyModP(powers.p[k], shift);
  return MultiplyModP(shift, first) ^ second;
}

uint32_t UpdateWith(Path path, uint32_t crc, const uint8_t* data, size_t size) {
  Engine e = engine_of(path);
  return e ? e(crc, data, size) : best_engine()(crc, data, size);
}

}  // namespace Tessel::Crc32Kernels
