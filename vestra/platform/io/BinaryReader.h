// Little-endian values and length-prefixed UTF-8 strings read from a stream.
//
// Integers are two's complement, least significant byte first. A string is its UTF-8 byte
// count as an unsigned 7-bit varint (low group first, bit 7 set on every byte but the last,
// at most 5 bytes) followed by that many bytes, kept as they are.
//
// Damaged input never leads to a huge allocation or a silent short value: when the data ends
// early the reader throws EndOfStreamException, and an impossible length (more than 5 prefix
// bytes, beyond 2^31-1, or beyond what a seekable stream still holds) throws IOException; both
// messages name the stream (Stream::Name) and the byte offset of the value, e.g.
//
//   "/data/DLC/ver is truncated: a record field at offset 37 needs 8 bytes, 3 are left"
#pragma once

#include <cstdint>
#include <string>

#include "vestra/platform/io/Stream.h"

namespace platform::io {

class BinaryReader {
 public:
  explicit BinaryReader(Stream& stream) : stream_(stream) {}

  int32_t ReadInt32();
  int64_t ReadInt64();
  uint8_t ReadByte();
  std::string ReadString();
  // Reads exactly count bytes into `to`.
  void ReadExactly(uint8_t* to, size_t count);

  Stream& BaseStream() { return stream_; }

  // Strings longer than this are checked against the stream's remaining length before they
  // are allocated; shorter ones are read as they come.
  static constexpr uint64_t kCheckedStringLength = 4096;

 private:
  [[noreturn]] void Truncated(int64_t at, size_t wanted, size_t got);
  std::string Where(int64_t at) const;

  Stream& stream_;
};

}  // namespace platform::io
