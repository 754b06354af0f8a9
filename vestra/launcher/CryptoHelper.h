// AES in ECB mode (no IV) over the UTF-8 bytes of a text key: 16, 24 or 32 bytes select
// AES-128, -192 or -256; any other size is refused. Each call builds its own cipher and
// transforms the whole input at once. Base64 for the text forms.
//
// Nothing here throws: every failure (a refused key, malformed Base64, wrong padding, an input
// that is not whole blocks, a missing input) is written as one error line through Log::PrintError
// (the error prefix, then the failure's kind and message) and the result is empty. Callers must
// expect a missing result.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vestra/platform/io/Errors.h"

namespace Vestra::Core {

// A failure of the cipher itself.
class CryptographicException : public platform::io::Exception {
 public:
  using platform::io::Exception::Exception;
};

class CryptoHelper {
 public:
  using Bytes = std::vector<uint8_t>;
  using Text = std::optional<std::string_view>;       // nullopt: missing
  using Input = std::optional<std::span<const uint8_t>>;

  // UTF-8 text -> Base64 of the PKCS7-padded ciphertext, and back.
  static std::optional<std::string> EncryptStr(Text value, Text key);
  static std::optional<std::string> DecryptStr(Text value, Text key);

  static std::optional<Bytes> AesEncrypt(Input toEncryptArray, Text Key);                // PKCS7
  static std::optional<Bytes> AesDecrypt(Input toDecryptArray, Text Key);                // PKCS7
  static std::optional<Bytes> AesEncryptWithNoPadding(Input toEncryptArray, Text Key);   // whole blocks
  static std::optional<Bytes> AesDecryptWithNoPadding(Input toDecryptArray, Text Key);   // whole blocks

  static std::string ToBase64(std::span<const uint8_t> bytes);
  // Throws platform::io::ArgumentException on text that is not Base64 (white space is skipped).
  static Bytes FromBase64(std::string_view text);
};

}  // namespace Vestra::Core
