/*
 * One cursor, position_, moves over whichever bytes Data() selects: the stream's own vector or the
 * borrowed view. The mutating calls pass CheckWritable first, so a view refuses before anything
 * changes. The cursor may stand past the end, where a read delivers nothing and a write grows the
 * vector.
 */
#include "vestra/platform/io/MemoryStream.h"

#include <algorithm>
#include <cstring>

#include "vestra/platform/io/Errors.h"

namespace platform::io {

namespace {
void CheckRange(std::size_t size, const void* data, int offset, int count) {
  if (data == nullptr && count > 0) throw ArgumentException("buffer == null", "buffer");
  if (offset < 0) throw ArgumentException("offset < 0", "offset");
  if (count < 0) throw ArgumentException("count < 0", "count");
  // Subtracting in 64 bits avoids the overflow that offset + count could hit in int; size 10,
  // offset 8, count 3 leaves 2 and throws.
  if (int64_t(size) - offset < count) throw ArgumentException("invalid buffer length");
}
}  // namespace

void MemoryStream::SetPosition(int64_t value) {
  if (value < 0) throw ArgumentException("value < 0 is invalid", "value");
  position_ = value;
}

int MemoryStream::Read(std::span<uint8_t> buffer, int offset, int count) {
  CheckRange(buffer.size(), buffer.data(), offset, count);
  const std::span<const uint8_t> data = Data();
  int64_t left = int64_t(data.size()) - position_;
  // Past the end left is negative, and the clamp makes that 0 bytes.
  int n = int(std::clamp<int64_t>(left, 0, count));
  if (n > 0) std::memcpy(buffer.data() + offset, data.data() + position_, size_t(n));
  position_ += n;
  return n;
}

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? position_ : Length();
  if (base + offset < 0) throw IOException("cannot seek before the start of the stream");
  position_ = base + offset;
  return position_;
}

void MemoryStream::CheckWritable() const {
  if (viewing_) throw NotSupportedException("the stream is a read-only view of its bytes");
}

void MemoryStream::SetLength(int64_t value) {
  CheckWritable();
  if (value < 0) throw ArgumentException("value < 0 is invalid", "value");
  bytes_.resize(size_t(value));
  position_ = std::min(position_, value);
}

void MemoryStream::Write(std::span<const uint8_t> buffer, int offset, int count) {
  CheckWritable();
  CheckRange(buffer.size(), buffer.data(), offset, count);
  size_t end = size_t(position_) + size_t(count);
  // A gap before the cursor is filled with zeros: length 4, position 6 and two bytes give length
  // 8, with bytes 4 and 5 zero.
  if (end > bytes_.size()) bytes_.resize(end);
  if (count > 0) std::memcpy(bytes_.data() + position_, buffer.data() + offset, size_t(count));
  position_ = int64_t(end);
}

}  // namespace platform::io
