// SHA-256 through OpenSSL's EVP interface, fed block by block (the download engine hashes the
// data as it arrives), and the hash text of a digest: 64 lower-case hexadecimal digits.
//
//   Tessel::Sha256 sha;
//   sha.Update(block.data(), block.size());   // as often as needed
//   Tessel::Sha256::Digest d = sha.Final();   // the object starts over afterwards
//
// Not safe for concurrent use of one object; each object has its own context.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Tessel {

class Sha256 {
 public:
  using Digest = std::array<uint8_t, 32>;

  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void Update(const uint8_t* data, size_t size);
  void Update(std::span<const uint8_t> data) { Update(data.data(), data.size()); }
  // The digest of everything fed since the last Reset (or Final); then starts over.
  Digest Final();
  void Reset();

  static Digest Of(std::span<const uint8_t> data);
  static Digest Of(std::string_view data);
  // The digest of `length` bytes of the file at path from `offset` on (the rest of it for -1);
  // nothing when the file cannot be read or is shorter.
  static std::optional<Digest> OfFile(const std::string& path, int64_t length = -1, int64_t offset = 0);

  // 64 lower-case hexadecimal digits.
  static std::string Text(const Digest& digest);
  // The digest of a hash text (either case); nothing for any other text.
  static std::optional<Digest> Parse(std::string_view text);

 private:
  struct Context;
  std::unique_ptr<Context> _context;
};

}  // namespace Tessel
