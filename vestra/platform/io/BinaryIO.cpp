/*
 * Converts integers and strings to and from bytes by shifting, so the layout does not depend on
 * the host's byte order. Reads go through ReadExactly, which either fills the request or throws,
 * so the decoders built on it never see partial data. Writes pass straight to the stream. Nothing
 * is buffered here, and reader and writer hold no state besides their reference to the stream,
 * whose position moves with each value.
 */
#include <algorithm>
#include <cstring>

#include "vestra/platform/io/BinaryReader.h"
#include "vestra/platform/io/BinaryWriter.h"
#include "vestra/platform/io/Errors.h"

namespace platform::io {

std::string BinaryReader::Where(int64_t at) const {
  std::string name = stream_.Name();
  return (name.empty() ? std::string("the stream") : name);
}

void BinaryReader::Truncated(int64_t at, size_t wanted, size_t got) {
  throw EndOfStreamException(Where(at) + " is truncated: a value at offset " + std::to_string(at) + " needs " +
                             std::to_string(wanted) + " bytes, " + std::to_string(got) + " are left");
}

void BinaryReader::ReadExactly(uint8_t* to, size_t count) {
  // The start offset is taken before reading, because the error names where the value began, not
  // where the data ran out.
  int64_t at = stream_.CanSeek() ? stream_.Position() : -1;
  size_t done = 0;
  while (done < count) {
    // Read takes an int count and may return less, so each pass asks for at most 1 GiB of what
    // remains.
    int step = int(std::min<size_t>(count - done, 1 << 30));
    int n = stream_.Read(std::span<uint8_t>(to + done, count - done), 0, step);
    if (n <= 0) Truncated(at, count, done);
    done += size_t(n);
  }
}

uint8_t BinaryReader::ReadByte() {
  uint8_t b;
  ReadExactly(&b, 1);
  return b;
}

int32_t BinaryReader::ReadInt32() {
  uint8_t b[4];
  ReadExactly(b, 4);
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

int64_t BinaryReader::ReadInt64() {
  uint8_t b[8];
  ReadExactly(b, 8);
  uint64_t v = 0;
  // Starts at the last byte, the most significant, so each shift makes room for the next lower
  // one.
  for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
  return int64_t(v);
}

std::string BinaryReader::ReadString() {
  const bool seekable = stream_.CanSeek();
  int64_t at = seekable ? stream_.Position() : -1;
  uint64_t length = 0;
  for (int i = 0;; ++i) {
    if (i == 5)
      throw IOException(Where(at) + " is damaged: the string length at offset " + std::to_string(at) +
                        " has more than 5 bytes");
    uint8_t b = ReadByte();
    // Each byte adds seven bits, low group first: AC 02 gives 0x2C + (2 << 7) = 300.
    length |= uint64_t(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) break;
  }
  // Five groups can hold 35 bits, so a prefix of legal size can still exceed the limit.
  if (length > 0x7FFFFFFF)
    throw IOException(Where(at) + " is damaged: the string length at offset " + std::to_string(at) + " is " +
                      std::to_string(length));
  // A false length must not allocate much: a long one is checked against what the stream has
  // left (one stat of a file), a short one is simply read (and reported truncated when it is).
  if (seekable && length > kCheckedStringLength) {
    int64_t left = stream_.Length() - stream_.Position();
    if (int64_t(length) > left) Truncated(stream_.Position(), size_t(length), size_t(std::max<int64_t>(left, 0)));
  }
  std::string text;
  // A stream without a length is read in steps, so a false length cannot allocate much.
  size_t done = 0;
  while (done < length) {
    size_t step = std::min<size_t>(length - done, seekable ? length : 1 << 16);
    text.resize(done + step);
    ReadExactly(reinterpret_cast<uint8_t*>(text.data()) + done, step);
    done += step;
  }
  return text;
}

void BinaryWriter::Write(int32_t value) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = uint8_t(uint32_t(value) >> (8 * i));
  stream_.Write(b, 0, 4);
}

void BinaryWriter::Write(int64_t value) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(uint64_t(value) >> (8 * i));
  stream_.Write(b, 0, 8);
}

void BinaryWriter::Write(std::string_view text) {
  uint8_t prefix[5];
  int n = 0;
  uint32_t length = uint32_t(text.size());
  while (length >= 0x80) {
    // The cast keeps the low eight bits, with the top one set: 300 gives AC, and 2 is left for the
    // last byte. An empty text still writes one prefix byte, 0.
    prefix[n++] = uint8_t(length | 0x80);
    length >>= 7;
  }
  prefix[n++] = uint8_t(length);
  stream_.Write(prefix, 0, n);
  Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void BinaryWriter::Write(std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    int step = int(std::min<size_t>(bytes.size() - done, 1 << 30));
    stream_.Write(bytes.subspan(done), 0, step);
    done += size_t(step);
  }
}

}  // namespace platform::io
