// A growable in-memory stream over its own byte array: read, write and seek like a file.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/io/Stream.h"

namespace platform::io {

class MemoryStream : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  bool CanRead() const override { return true; }
  bool CanSeek() const override { return true; }
  bool CanWrite() const override { return true; }
  int64_t Length() override { return int64_t(bytes_.size()); }
  int64_t Position() override { return position_; }
  void SetPosition(int64_t value) override;
  int Read(std::span<uint8_t> buffer, int offset, int count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  void SetLength(int64_t value) override;
  void Write(std::span<const uint8_t> buffer, int offset, int count) override;
  void Flush() override {}

  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int64_t position_ = 0;
};

}  // namespace platform::io
