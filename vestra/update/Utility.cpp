/*
 * Turns bytes, text or streams into lower-case hexadecimal MD5 and CRC-32 texts and compares such
 * texts. Each MD5 call runs Begin, Feed and Finish in that order on one shared context, so two
 * calls must not overlap. Both kinds of digest end in ToHash.
 */
#include "vestra/update/Utility.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace Tessel {

namespace {

class Md5 {
 public:
  Md5() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_) throw std::bad_alloc();
  }
  ~Md5() { EVP_MD_CTX_free(ctx_); }

  void Begin() {
    // Initialising again resets the context, so a digest abandoned when a stream read throws
    // leaves nothing behind for the next one.
    if (EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 is not available");
  }
  void Feed(const void* data, size_t size) { EVP_DigestUpdate(ctx_, data, size); }
  std::string Finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx_, digest, &size);
    // Only the bytes reported in size become text: 16 for MD5, hence 32 characters.
    return Utility::ToHash(std::span<const uint8_t>(digest, size));
  }

 private:
  EVP_MD_CTX* ctx_;
};

Md5& md5() {
  static Md5 instance;
  return instance;
}

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

CRC32& Utility::crc32() {
  static CRC32 instance;
  return instance;
}

std::string Utility::ToHash(std::span<const uint8_t> data) {
  static const char digits[] = "0123456789abcdef";
  std::string text(data.size() * 2, '0');
  for (size_t i = 0; i < data.size(); ++i) {
    // The high four bits come first: 0xCB gives 'c', then 'b'.
    text[2 * i] = digits[data[i] >> 4];
    text[2 * i + 1] = digits[data[i] & 0xF];
  }
  return text;
}

bool Utility::EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    // Adding 32 folds A to Z only ('A' 65 becomes 'a' 97); other bytes must match exactly.
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

std::string Utility::GetMD5Hash(std::string_view input) {
  Md5& m = md5();
  m.Begin();
  m.Feed(input.data(), input.size());
  return m.Finish();
}

std::string Utility::GetMD5Hash(platform::io::Stream& input) {
  Md5& m = md5();
  m.Begin();
  std::vector<uint8_t> block(64 * 1024);
  // A short read does not end the loop, only a result of 0 or less; memory stays at one block
  // however long the stream is.
  for (int n; (n = input.Read(block, 0, int(block.size()))) > 0;) m.Feed(block.data(), size_t(n));
  return m.Finish();
}

// Both arguments are already hash texts; nothing is hashed here, so the caller computes the digest
// first.
bool Utility::VerifyMd5Hash(std::string_view input, std::string_view hash) { return EqualsIgnoreCase(input, hash); }

// A hasher of its own for every call: the hash texts are computed on several threads at once
// (the packer makes patches in parallel), and a shared hasher's register is state.
std::string Utility::GetCRC32Hash(platform::io::Stream& input) {
  CRC32 crc;
  return ToHash(crc.ComputeHash(input));
}

std::string Utility::GetCRC32Hash(std::span<const uint8_t> bytes) {
  CRC32 crc;
  return ToHash(crc.ComputeHash(bytes));
}

std::string Utility::GetCRC32Hash(std::string_view input) { return GetCRC32Hash(bytes_of(input)); }

uint32_t Utility::GetCrc(std::span<const uint8_t> bytes) { return CRC32::Compute(bytes); }

bool Utility::VerifyCrc32Hash(std::string_view input, std::string_view hash) {
  return EqualsIgnoreCase(input, hash);
}

}  // namespace Tessel
