// An in-memory stream: over its own growable byte array (read, write and seek like a file), or
// read-only over bytes it does not own (Over), which must outlive it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vestra/platform/io/Stream.h"

namespace platform::io {

class MemoryStream : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // Reads `view` in place; writing fails with NotSupportedException.
  static MemoryStream Over(std::span<const uint8_t> view) { return MemoryStream(view); }

  bool CanRead() const override { return true; }
  bool CanSeek() const override { return true; }
  bool CanWrite() const override { return !viewing_; }
  int64_t Length() override { return int64_t(Data().size()); }
  int64_t Position() override { return position_; }
  void SetPosition(int64_t value) override;
  int Read(std::span<uint8_t> buffer, int offset, int count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  void SetLength(int64_t value) override;
  void Write(std::span<const uint8_t> buffer, int offset, int count) override;
  void Flush() override {}

  // The bytes of an owning stream (empty for a view).
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  explicit MemoryStream(std::span<const uint8_t> view) : view_(view), viewing_(true) {}
  std::span<const uint8_t> Data() const { return viewing_ ? view_ : std::span<const uint8_t>(bytes_); }
  void CheckWritable() const;

  std::vector<uint8_t> bytes_;
  std::span<const uint8_t> view_;
  bool viewing_ = false;
  int64_t position_ = 0;
};

}  // namespace platform::io
