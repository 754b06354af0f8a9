// The stream a script assembly (and its debug symbols) is read from.
//
// The host reads an assembly only through these four calls, so whatever delivers the bytes —
// a plain buffer, a file, a decrypting stream — plugs in by implementing them. The shape is the
// managed runtime's own stream: Read fills buffer[offset, offset + count) and returns how many
// bytes it delivered (0 at the end); Seek moves the position relative to an origin and returns
// the new position. Failures are thrown as exceptions; the host passes them on to its caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/io/Stream.h"

namespace platform::script {

using SeekOrigin = platform::io::SeekOrigin;  // the byte layer's own: Begin, Current, End

class ScriptStream {
 public:
  virtual ~ScriptStream() = default;
  virtual int Read(std::uint8_t* buffer, int offset, int count) = 0;
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
  virtual std::int64_t Length() const = 0;
  virtual std::int64_t Position() const = 0;
};

// A read-only stream over bytes it owns (or over a view of bytes that outlive it).
class MemoryStream : public ScriptStream {
 public:
  explicit MemoryStream(std::vector<std::uint8_t> bytes);
  MemoryStream(MemoryStream&&) noexcept = default;  // the bytes keep their place
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  // Reads from `view`, which must stay valid while the stream is used.
  static MemoryStream Over(std::span<const std::uint8_t> view);

  int Read(std::uint8_t* buffer, int offset, int count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Length() const override { return std::int64_t(view_.size()); }
  std::int64_t Position() const override { return position_; }

 private:
  MemoryStream() = default;
  std::vector<std::uint8_t> owned_;
  std::span<const std::uint8_t> view_;
  std::int64_t position_ = 0;
};

// Reads what is left of `stream`, from its current position to its end, through its own Read
// calls in chunks of `chunk` bytes. Throws std::runtime_error when the stream ends early.
std::vector<std::uint8_t> ReadToEnd(ScriptStream& stream, int chunk = 64 * 1024);

// The same into a buffer that is not zero-filled first (the load path of large images).
struct ByteBuffer {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
};
ByteBuffer ReadToEndUninitialized(ScriptStream& stream, int chunk = 64 * 1024);

}  // namespace platform::script
