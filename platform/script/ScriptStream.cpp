/*
 * Serves bytes from memory as a stream and drains streams into one buffer. Both drain functions
 * measure what is left once, allocate that much, then loop over Read until it is filled, so a
 * stream must deliver what its Length and Position promise.
 */
#include "platform/script/ScriptStream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace platform::script {

// `owned_` is declared before `view_`, so the view is taken after the bytes have moved in.
MemoryStream::MemoryStream(std::vector<std::uint8_t> bytes) : owned_(std::move(bytes)), view_(owned_) {}

MemoryStream MemoryStream::Over(std::span<const std::uint8_t> view) {
  MemoryStream s;
  s.view_ = view;
  return s;
}

int MemoryStream::Read(std::uint8_t* buffer, int offset, int count) {
  if (buffer == nullptr) throw std::invalid_argument("buffer: must not be null");
  if (offset < 0 || count < 0) throw std::out_of_range("offset, count: must not be negative");
  std::int64_t left = std::int64_t(view_.size()) - position_;
  // With 10 bytes and position 8, a count of 4 yields 2; at position 12 `left` is -2 and the
  // result is 0.
  int n = int(std::clamp<std::int64_t>(left, 0, count));
  if (n > 0) std::memcpy(buffer + offset, view_.data() + position_, size_t(n));
  position_ += n;
  return n;
}

std::int64_t MemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? position_ : Length();
  std::int64_t to = base + offset;
  if (to < 0) throw std::out_of_range("offset: seeking before the beginning of the stream");
  // A position past the end is accepted; later reads then return 0.
  position_ = to;
  return position_;
}

namespace {

size_t Remaining(ScriptStream& stream) {
  std::int64_t length = stream.Length(), position = stream.Position();
  if (length < position) return 0;
  // Read takes its offset as an int, so a larger remainder could not be addressed.
  if (length - position > std::int64_t(INT32_MAX)) throw std::runtime_error("script stream is larger than 2 GiB");
  return size_t(length - position);
}

void ReadExactly(ScriptStream& stream, std::uint8_t* out, size_t size, int chunk) {
  size_t done = 0;
  while (done < size) {
    int want = int(std::min<size_t>(size_t(chunk), size - done));
    // Read fills buffer[offset, offset + count): the buffer is `out`, the offset how far we are.
    int got = stream.Read(out, int(done), want);
    // Stopping on zero also keeps a stalled stream from looping forever.
    if (got <= 0)
      throw std::runtime_error("script stream ended after " + std::to_string(done) + " of " + std::to_string(size) +
                               " bytes");
    done += size_t(got);
  }
}

}  // namespace

std::vector<std::uint8_t> ReadToEnd(ScriptStream& stream, int chunk) {
  std::vector<std::uint8_t> bytes(Remaining(stream));
  ReadExactly(stream, bytes.data(), bytes.size(), chunk);
  return bytes;
}

ByteBuffer ReadToEndUninitialized(ScriptStream& stream, int chunk) {
  ByteBuffer buffer;
  buffer.size = Remaining(stream);
  // This form of new leaves the bytes unset; an empty stream still gets a one-byte allocation
  // while `size` stays 0.
  buffer.data.reset(new std::uint8_t[buffer.size == 0 ? 1 : buffer.size]);
  ReadExactly(stream, buffer.data.get(), buffer.size, chunk);
  return buffer;
}

}  // namespace platform::script
