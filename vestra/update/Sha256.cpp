/*
 * Wraps an OpenSSL digest context to hash data in pieces, whole buffers or ranges of a file, and
 * converts digests to and from hexadecimal text. The constructor initializes the context, Update
 * feeds it, and Final takes the digest and initializes again, ready for the next message. Both Of
 * overloads and OfFile run these same steps on a local object. OpenSSL failures are thrown, while
 * unreadable files and malformed text give an empty optional.
 */
#include "vestra/update/Sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <memory>
#include <vector>

#include <openssl/evp.h>

namespace Tessel {

struct Sha256::Context {
  EVP_MD_CTX* ctx = nullptr;
  ~Context() { EVP_MD_CTX_free(ctx); }
};

namespace {

void Init(EVP_MD_CTX* ctx) {
  if (EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256: cannot initialize the digest");
}

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Sha256::Sha256() : _context(std::make_unique<Context>()) {
  _context->ctx = EVP_MD_CTX_new();
  if (!_context->ctx) throw std::bad_alloc();
  Init(_context->ctx);
}

// Defaulted here and not in the header, because unique_ptr can delete a Context only where that
// type is complete.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(const uint8_t* data, size_t size) {
  if (size > 0 && EVP_DigestUpdate(_context->ctx, data, size) != 1) throw std::runtime_error("SHA-256: update failed");
}

Sha256::Digest Sha256::Final() {
  Digest digest{};
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(_context->ctx, digest.data(), &n) != 1 || n != digest.size())
    throw std::runtime_error("SHA-256: finalization failed");
  // A finalized context takes no more data until it is initialized again.
  Init(_context->ctx);
  return digest;
}

void Sha256::Reset() { Init(_context->ctx); }

Sha256::Digest Sha256::Of(std::span<const uint8_t> data) {
  Sha256 sha;
  sha.Update(data);
  return sha.Final();
}

Sha256::Digest Sha256::Of(std::string_view data) {
  return Of(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

std::optional<Sha256::Digest> Sha256::OfFile(const std::string& path, int64_t length, int64_t offset) {
  if (offset < 0) return std::nullopt;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Sha256 sha;
  // One buffer per thread for all its files, never cleared: a start hashes its lists several
  // times, and a fresh megabyte each time cost more than the hashing (its pages, zeroed).
  constexpr size_t kBuffer = size_t(256) << 10;
  thread_local const std::unique_ptr<uint8_t[]> buffer = std::make_unique_for_overwrite<uint8_t[]>(kBuffer);
  int64_t done = 0;
  bool ok = true;
  while (length < 0 || done < length) {
    size_t want = kBuffer;
    // With a length of 614400 the reads ask for 262144, 262144 and then 90112 bytes, so nothing
    // past the range is hashed.
    if (length >= 0) want = size_t(std::min<int64_t>(int64_t(want), length - done));
    ssize_t got = ::pread(fd, buffer.get(), want, offset + done);
    if (got < 0 && errno == EINTR) continue;
    // End of file is an error only when a length was asked for; with a negative length it is the
    // normal end of the loop below.
    if (got < 0 || (got == 0 && length >= 0)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    sha.Update(buffer.get(), size_t(got));
    done += got;
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return sha.Final();
}

std::string Sha256::Text(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (uint8_t b : digest) {
    // High half first: the byte 0xA7 becomes "a7", the order Parse expects.
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

std::optional<Sha256::Digest> Sha256::Parse(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  Digest digest{};
  for (size_t i = 0; i < 32; ++i) {
    int hi = Nibble(text[2 * i]), lo = Nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    digest[i] = uint8_t(hi << 4 | lo);
  }
  return digest;
}

}  // namespace Tessel
