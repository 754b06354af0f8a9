// Forging a CRC-32: changes the last 4 bytes of `data` so that its CRC-32 (IEEE 802.3, the hash
// text of version lists) becomes `target`, whatever the other bytes are. CRC-32 is linear, so an
// attacker can make any content match a listed hash text; the tests use this to show that a
// signed SHA-256 still catches such a file.
//
//   std::string tampered = original;
//   tampered[100] ^= 0x40;
//   vestra::test::ForgeCrc32(tampered, Crc32(original));   // same length, same CRC-32
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace vestra::test {

inline const std::array<uint32_t, 256>& Crc32Table() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i;
      for (int k = 0; k < 8; ++k) r = (r >> 1) ^ ((r & 1) ? 0xEDB88320u : 0);
      t[i] = r;
    }
    return t;
  }();
  return table;
}

// The raw register after `data`, starting from `reg`.
inline uint32_t Crc32Register(uint32_t reg, const std::string& data, size_t count) {
  const auto& t = Crc32Table();
  for (size_t i = 0; i < count; ++i) reg = (reg >> 8) ^ t[(reg ^ uint8_t(data[i])) & 0xFF];
  return reg;
}

inline uint32_t Crc32(const std::string& data) { return ~Crc32Register(0xFFFFFFFFu, data, data.size()); }

inline void ForgeCrc32(std::string& data, uint32_t target) {
  if (data.size() < 4) throw std::invalid_argument("ForgeCrc32 needs at least 4 bytes");
  const auto& t = Crc32Table();
  // Walk back 4 steps of zero bytes from the register the whole file must end with ...
  uint32_t s = ~target;
  for (int step = 0; step < 4; ++step) {
    uint32_t k = 0;
    while ((t[k] >> 24) != (s >> 24)) ++k;  // the top bytes of the table are all different
    s = ((s ^ t[k]) << 8) | k;
  }
  // ... 4 data bytes X after a register r act as 4 zero bytes after r ^ X.
  const uint32_t x = Crc32Register(0xFFFFFFFFu, data, data.size() - 4) ^ s;
  for (int i = 0; i < 4; ++i) data[data.size() - 4 + size_t(i)] = char(uint8_t(x >> (8 * i)));
}

}  // namespace vestra::test
