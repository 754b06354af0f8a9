// Internal: reads the records of a version list or a disk index (name, len, hash, as
// VFile::Deserialize reads them) from a stream in blocks, without a virtual call and a check per
// field: a list of 20,000 records is read on every start, twice (the server's list and the
// disk's index).
//
// It refuses what BinaryReader would report (bytes that end early, a length prefix of more than
// five bytes or above 2^31 - 1) by answering false, and says nothing: the caller then reads the
// same bytes again through BinaryReader, record by record as before, which reports the damage
// with its usual message. So a damaged file fails exactly as it did, and an intact one reads the
// same records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "vestra/platform/io/Stream.h"
#include "vestra/update/VFile.h"

namespace Tessel::detail {

class RecordReader {
 public:
  // Reads from the stream's current position on.
  explicit RecordReader(platform::io::Stream& stream) : stream_(stream), start_(stream.Position()) {}

  bool Int32(int32_t& value) {
    if (!Ensure(4)) return false;
    const uint8_t* b = buffer_.get() + at_;
    value = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    at_ += 4;
    return true;
  }

  bool Next(VFile& file) { return String(file.name) && Int64(file.len) && String(file.hash); }

  // Where the next value starts in the stream.
  int64_t Position() const { return start_ + consumed_ + int64_t(at_); }

 private:
  bool Int64(int64_t& value) {
    if (!Ensure(8)) return false;
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | buffer_[at_ + size_t(i)];
    value = int64_t(v);
    at_ += 8;
    return true;
  }

  bool String(std::string& value) {
    uint64_t length = 0;
    for (int i = 0;; ++i) {
      if (i == 5 || !Ensure(1)) return false;
      const uint8_t b = buffer_[at_++];
      length |= uint64_t(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) break;
    }
    if (length > 0x7FFFFFFF) return false;
    // A false length must not allocate much: a long one is checked against what the stream holds.
    if (length > kBlock && int64_t(length) > stream_.Length() - Position()) return false;
    if (!Ensure(size_t(length))) return false;
    value.assign(reinterpret_cast<const char*>(buffer_.get() + at_), size_t(length));
    at_ += size_t(length);
    return true;
  }

  // At least n unread bytes are in the buffer; false when the stream ends first. The buffer holds
  // one block (or the longest value) from the first unread byte on.
  bool Ensure(size_t n) {
    if (length_ - at_ >= n) return true;
    if (ended_) return false;
    const size_t rest = length_ - at_;
    if (n > capacity_) {
      const size_t capacity = std::max(n, 2 * capacity_);
      auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
      if (rest > 0) std::memcpy(grown.get(), buffer_.get() + at_, rest);
      buffer_ = std::move(grown);
      capacity_ = capacity;
    } else if (rest > 0) {
      std::memmove(buffer_.get(), buffer_.get() + at_, rest);
    }
    consumed_ += at_;
    at_ = 0;
    length_ = rest;
    while (length_ < n) {
      const size_t room = capacity_ - length_;
      const int r = stream_.Read(std::span<uint8_t>(buffer_.get(), capacity_), int(length_),
                                 int(std::min<size_t>(room, 1 << 30)));
      if (r <= 0) {
        ended_ = true;
        return false;
      }
      length_ += size_t(r);
    }
    return true;
  }

  static constexpr size_t kBlock = 64 * 1024;
  platform::io::Stream& stream_;
  int64_t start_;
  std::unique_ptr<uint8_t[]> buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kBlock);
  size_t capacity_ = kBlock;
  size_t length_ = 0;    // bytes in buffer_
  size_t at_ = 0;        // the first unread byte in buffer_
  int64_t consumed_ = 0;  // bytes read before buffer_[0]
  bool ended_ = false;
};

// Records read together, shared as one block: each pointer shares the block's ownership (a record
// kept elsewhere keeps the block), so 20,000 records are one allocation instead of 20,000.
inline std::vector<VFilePtr> Pooled(std::vector<VFile>&& files) {
  auto pool = std::make_shared<std::vector<VFile>>(std::move(files));
  std::vector<VFilePtr> records;
  records.reserve(pool->size());
  for (VFile& file : *pool) records.emplace_back(pool, &file);
  return records;
}

}  // namespace Tessel::detail
