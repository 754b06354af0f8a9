// One AES-ECB cipher context kept for a key, for callers that transform many small pieces
// under the same key (the decrypting assembly stream). Blocks are independent in ECB, so
// transforming piece by piece gives exactly the bytes of one transformation of the whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Vestra::Core {

class AesEcb {
 public:
  static constexpr size_t BlockSize = 16;

  // Whether the UTF-8 key has a size AES takes (16, 24 or 32 bytes).
  static bool IsValidKey(std::string_view key);

  // Throws CryptographicException when the key size is refused.
  AesEcb(std::string_view key, bool encrypt, bool padding);
  ~AesEcb();
  AesEcb(const AesEcb&) = delete;
  AesEcb& operator=(const AesEcb&) = delete;

  // Transforms size bytes (a multiple of BlockSize) from `from` to `to` without padding; they
  // may be the same place.
  void Blocks(const uint8_t* from, uint8_t* to, size_t size);
  // Whole input with final step (padding per construction); to must hold size + BlockSize.
  // Returns the bytes written; throws CryptographicException on bad padding or partial blocks.
  size_t All(const uint8_t* from, uint8_t* to, size_t size);

 private:
  void* ctx_;
  bool encrypt_;
  bool padding_;
};

}  // namespace Vestra::Core
