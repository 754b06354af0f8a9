// Little-endian values and length-prefixed UTF-8 strings written to a stream; the exact
// mirror of BinaryReader.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "vestra/platform/io/Stream.h"

namespace platform::io {

class BinaryWriter {
 public:
  explicit BinaryWriter(Stream& stream) : stream_(stream) {}

  void Write(int32_t value);
  void Write(int64_t value);
  void Write(std::string_view text);
  void Write(std::span<const uint8_t> bytes);
  void Flush() { stream_.Flush(); }

  Stream& BaseStream() { return stream_; }

 private:
  Stream& stream_;
};

}  // namespace platform::io
