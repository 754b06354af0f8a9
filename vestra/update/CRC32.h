// CRC-32 as a hash algorithm object: initialize, feed blocks, finalize.
//
// The default polynomial and seed give the IEEE 802.3 CRC (zlib, PNG): "123456789" hashes to
// 0xCBF43926, HashFinal() gives its bytes most significant first (cb f4 39 26). The register
// is kept uncomplemented; HashFinal() and the Compute() helpers complement it.
//
// The default table is built once per process and runs on the fast engines of
// update/Crc32Kernels.h; any other polynomial gets a freshly built table and the table walk.
// Not safe for concurrent use of one object.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "vestra/platform/io/Stream.h"

namespace Tessel {

class CRC32 {
 public:
  using Table = std::array<uint32_t, 256>;

  static constexpr uint32_t DefaultPolynomial = 0xEDB88320u;  // 3988292384
  static constexpr uint32_t DefaultSeed = 0xFFFFFFFFu;        // 4294967295

  // Both throw NotSupportedException("Not supported on Big Endian processors") there.
  CRC32();
  CRC32(uint32_t polynomial, uint32_t seed);

  int HashSize() const { return 32; }
  void Initialize() { _hash = _seed; }
  // Feeds cbSize bytes of array from ibStart.
  void HashCore(std::span<const uint8_t> array, int ibStart, int cbSize);
  // The complement of the register, most significant byte first. Does not reset: call
  // Initialize() (ComputeHash does) before the next message.
  std::array<uint8_t, 4> HashFinal() const;

  // Whole messages: HashCore over everything, HashFinal, then Initialize.
  std::array<uint8_t, 4> ComputeHash(std::span<const uint8_t> buffer);
  // Reads the stream from its position to its end.
  std::array<uint8_t, 4> ComputeHash(platform::io::Stream& stream);

  static uint32_t Compute(std::span<const uint8_t> buffer);
  static uint32_t Compute(uint32_t seed, std::span<const uint8_t> buffer);
  static uint32_t Compute(uint32_t polynomial, uint32_t seed, std::span<const uint8_t> buffer);

  // The 256-entry reflected table; the default polynomial's is the cached one.
  static std::shared_ptr<const Table> InitializeTable(uint32_t polynomial);
  // Runs the register from seed over size bytes of buffer from start; uncomplemented result.
  static uint32_t CalculateHash(const Table& table, uint32_t seed, std::span<const uint8_t> buffer, int start,
                                int size);
  static std::array<uint8_t, 4> UInt32ToBigEndianBytes(uint32_t value);

 private:
  static const std::shared_ptr<const Table>& DefaultTable();

  uint32_t _seed;
  std::shared_ptr<const Table> _table;
  uint32_t _hash;
};

}  // namespace Tessel
