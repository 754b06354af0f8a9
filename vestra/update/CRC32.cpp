/*
 * Two routes compute the same register: the shared default table leads to Crc32Kernels::Update, a
 * table built for another polynomial to a byte-at-a-time walk. The object methods carry the
 * register in _hash from one HashCore call to the next, while the static Compute functions keep it
 * in a local. Both complement it only at the end, so blocks can follow one another without undoing
 * anything.
 */
#include "vestra/update/CRC32.h"

#include <bit>
#include <vector>

#include "vestra/platform/io/Errors.h"
#include "vestra/update/Crc32Kernels.h"

namespace Tessel {

namespace {

std::shared_ptr<const CRC32::Table> BuildTable(uint32_t polynomial) {
  auto table = std::make_shared<CRC32::Table>();
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    // Eight shifts, one per bit of the index: for 128 the set bit reaches the bottom after seven,
    // so the eighth leaves exactly the polynomial in entry 128.
    for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ polynomial : r >> 1;
    (*table)[i] = r;
  }
  return table;
}

}  // namespace

const std::shared_ptr<const CRC32::Table>& CRC32::DefaultTable() {
  static const std::shared_ptr<const Table> table = BuildTable(DefaultPolynomial);
  return table;
}

CRC32::CRC32() : CRC32(DefaultPolynomial, DefaultSeed) {}

CRC32::CRC32(uint32_t polynomial, uint32_t seed) {
  if constexpr (std::endian::native != std::endian::little)
    throw platform::io::NotSupportedException("Not supported on Big Endian processors");
  _table = InitializeTable(polynomial);
  _seed = _hash = seed;
}

std::shared_ptr<const CRC32::Table> CRC32::InitializeTable(uint32_t polynomial) {
  return polynomial == DefaultPolynomial ? DefaultTable() : BuildTable(polynomial);
}

uint32_t CRC32::CalculateHash(const Table& table, uint32_t seed, std::span<const uint8_t> buffer, int start,
                              int size) {
  if (start < 0 || size < 0 || size_t(start) + size_t(size) > buffer.size())
    throw platform::io::ArgumentException("start and size must lie inside the buffer", "size");
  const uint8_t* p = buffer.data() + start;
  // Compared by address, since the kernels have the default polynomial built in; an equal copy of
  // the table takes the loop below and gives the same result.
  if (&table == DefaultTable().get()) return Crc32Kernels::Update(seed, p, size_t(size));
  uint32_t crc = seed;
  for (int i = 0; i < size; ++i) crc = (crc >> 8) ^ table[(crc ^ p[i]) & 0xFF];
  return crc;
}

void CRC32::HashCore(std::span<const uint8_t> array, int ibStart, int cbSize) {
  _hash = CalculateHash(*_table, _hash, array, ibStart, cbSize);
}

std::array<uint8_t, 4> CRC32::HashFinal() const { return UInt32ToBigEndianBytes(~_hash); }

std::array<uint8_t, 4> CRC32::ComputeHash(std::span<const uint8_t> buffer) {
  // Large inputs go in slices that fit the int-sized block interface.
  size_t done = 0;
  do {
    // A 3 GiB buffer takes three passes of 2^30 bytes. An empty one makes a single pass of 0
    // bytes, which on a fresh object with the default seed gives 00 00 00 00.
    int step = int(std::min<size_t>(buffer.size() - done, size_t(1) << 30));
    HashCore(buffer.subspan(done, size_t(step)), 0, step);
    done += size_t(step);
  } while (done < buffer.size());
  auto result = HashFinal();
  Initialize();
  return result;
}

std::array<uint8_t, 4> CRC32::ComputeHash(platform::io::Stream& stream) {
  constexpr int BlockSize = 256 * 1024;
  std::unique_ptr<uint8_t[]> block(new uint8_t[BlockSize]);  // filled by each read before it is hashed
  std::span<uint8_t> view(block.get(), BlockSize);
  for (;;) {
    int n = stream.Read(view, 0, BlockSize);
    if (n <= 0) break;
    HashCore(view, 0, n);
  }
  auto result = HashFinal();
  Initialize();
  return result;
}

uint32_t CRC32::Compute(std::span<const uint8_t> buffer) { return Compute(DefaultPolynomial, DefaultSeed, buffer); }

// The seed is a raw register but the result is complemented: to continue over b after a, pass
// ~Compute(a) as the seed.
uint32_t CRC32::Compute(uint32_t seed, std::span<const uint8_t> buffer) {
  return Compute(DefaultPolynomial, seed, buffer);
}

uint32_t CRC32::Compute(uint32_t polynomial, uint32_t seed, std::span<const uint8_t> buffer) {
  auto table = InitializeTable(polynomial);
  if (table == DefaultTable()) return ~Crc32Kernels::Update(seed, buffer.data(), buffer.size());
  uint32_t crc = seed;
  for (uint8_t b : buffer) crc = (crc >> 8) ^ (*table)[(crc ^ b) & 0xFF];
  return ~crc;
}

std::array<uint8_t, 4> CRC32::UInt32ToBigEndianBytes(uint32_t value) {
  return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

}  // namespace Tessel
