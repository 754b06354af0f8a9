// Hash texts: a hash's bytes as lower-case hexadecimal digits, two per byte, most significant
// byte first. CRC-32 texts have 8 characters ("cbf43926" for "123456789"), MD5 texts 32.
// Texts are compared ignoring ASCII letter case.
//
// One shared MD5 and one shared CRC32 hasher serve every call (main thread only).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vestra/platform/io/Stream.h"
#include "vestra/update/CRC32.h"

namespace Tessel {

class Utility {
 public:
  static std::string GetMD5Hash(std::string_view input);           // of its UTF-8 bytes
  static std::string GetMD5Hash(platform::io::Stream& input);      // of the remaining bytes
  static bool VerifyMd5Hash(std::string_view input, std::string_view hash);

  static std::string GetCRC32Hash(platform::io::Stream& input);    // read to its end
  static std::string GetCRC32Hash(std::span<const uint8_t> bytes);
  static std::string GetCRC32Hash(std::string_view input);         // of its UTF-8 bytes
  static uint32_t GetCrc(std::span<const uint8_t> bytes);
  static bool VerifyCrc32Hash(std::string_view input, std::string_view hash);

  static std::string ToHash(std::span<const uint8_t> data);

  static CRC32& crc32();

  // Ordinal comparison ignoring ASCII letter case.
  static bool EqualsIgnoreCase(std::string_view a, std::string_view b);
};

}  // namespace Tessel
