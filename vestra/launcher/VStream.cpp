#include "vestra/launcher/VStream.h"

#include <algorithm>
#include <cstring>

#include "vestra/launcher/CryptoHelper.h"
#include "vestra/launcher/InitVestra.h"
#include "vestra/platform/io/Errors.h"
#include "vestra/services/Log.h"

#ifndef VESTRA_DEFAULT_ASSEMBLY_KEY_BYTES
#error "VESTRA_DEFAULT_ASSEMBLY_KEY_BYTES must be defined by the build (see launcher/CMakeLists.txt)"
#endif

namespace Vestra::Core {

using platform::io::ArgumentException;
using platform::io::IOException;
using platform::io::SeekOrigin;

namespace {

// 32-bit arithmetic that wraps around, as the stream's indices do.
int32_t Wrap(int64_t value) { return int32_t(uint32_t(uint64_t(value))); }

// The number of UTF-16 code units of a UTF-8 text.
size_t Utf16Length(std::string_view text) {
  size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++units;  // every character starts with a non-continuation byte
    if (c >= 0xF0) ++units;           // four-byte sequences need a surrogate pair
  }
  return units;
}

constexpr size_t MinKeyLength = 16;

}  // namespace

std::string_view VStream::DefaultKey() {
  static constexpr char key[] = {VESTRA_DEFAULT_ASSEMBLY_KEY_BYTES 0};
  return std::string_view(key, sizeof key - 1);
}

VStream::VStream(Buffer buffer, Key key) { Construct(std::move(buffer), key, 0, 0, false, false); }

VStream::VStream(Buffer buffer, Key key, int index, int count) {
  Construct(std::move(buffer), key, index, count, false, true);
}

VStream::VStream(Buffer buffer, Key key, int index, int count, bool publiclyVisible) {
  Construct(std::move(buffer), key, index, count, publiclyVisible, true);
}

VStream::~VStream() = default;

void VStream::Construct(Buffer buffer, Key key, int index, int count, bool publiclyVisible, bool ranged) {
  if (!buffer) throw ArgumentException("buffer == null", "buffer");
  if (buffer->size() > size_t(MemStreamMaxLength))
    throw ArgumentException("buffer is larger than a stream can address (2147483647 bytes)", "buffer");
  if (ranged) {
    if (index < 0) throw ArgumentException("index < 0", "index");
    if (count < 0) throw ArgumentException("count < 0", "count");
    if (int64_t(buffer->size()) - index < count) throw ArgumentException("invalid length of buffer");
  } else {
    index = 0;
    count = int(buffer->size());
  }
  _buffer = std::move(buffer);
  _origin = _position = index;
  _length = _capacity = index + count;
  _exposable = publiclyVisible;

  if (!key) throw ArgumentException("key == null: the assembly stream needs a key", "key");
  _key = std::string(*key);
  if (Utf16Length(_key) < MinKeyLength) {
    InitVestra* launcher = InitVestra::Instance.Get();
    if (!launcher)
      throw ArgumentException("the key has fewer than 16 characters and there is no launcher to take its key from",
                              "key");
    if (!launcher->key)
      throw ArgumentException("the key has fewer than 16 characters and the launcher has no key", "key");
    _key = Utf16Length(*launcher->key) >= MinKeyLength ? *launcher->key : std::string(DefaultKey());
  }
  if (AesEcb::IsValidKey(_key)) _cipher = std::make_unique<AesEcb>(_key, false, false);
}

void VStream::CheckOpen() const {
  if (!_isOpen) Log::PrintError("stream is closed");
}

int64_t VStream::Length() {
  CheckOpen();
  return int64_t(_length) - _origin;
}

int64_t VStream::Position() {
  CheckOpen();
  return int64_t(_position) - _origin;
}

void VStream::SetPosition(int64_t value) {
  if (value < 0) throw ArgumentException("value < 0 is invalid", "value");
  if (value > MemStreamMaxLength) throw ArgumentException("value > stream length is invalid", "value");
  CheckOpen();
  _position = Wrap(int64_t(_origin) + value);
}

int64_t VStream::Capacity() {
  CheckOpen();
  return int64_t(_capacity) - _origin;
}

void VStream::SetCapacity(int64_t value) {
  if (value < int64_t(_length) - _origin) throw ArgumentException("value < capcacity is invalid", "value");
  CheckOpen();
  if (value != int64_t(_capacity) - _origin) Log::PrintError("VStream is not expandable");
}

void VStream::GetBytesAt(int32_t start, int32_t length, uint8_t* to) {
  const uint8_t* data = _buffer->data();
  const size_t size = _buffer->size();
  const size_t first = size_t(start), end = first + size_t(length);
  if (!_cipher) {
    // The cipher refuses this key: let CryptoHelper say so, over the blocks the read needs.
    size_t aligned = first / AesEcb::BlockSize * AesEcb::BlockSize;
    size_t last = (end + AesEcb::BlockSize - 1) / AesEcb::BlockSize * AesEcb::BlockSize;
    std::vector<uint8_t> window(last - aligned, 0);
    std::memcpy(window.data(), data + aligned, std::min(size, last) - aligned);
    auto plain = CryptoHelper::AesDecryptWithNoPadding(window, _key);
    if (!plain)
      throw CryptographicException("VStream could not decrypt " + std::to_string(length) + " bytes at index " +
                                   std::to_string(start) + ": the key is not one the cipher takes");
    std::memcpy(to, plain->data() + (first - aligned), size_t(length));
    return;
  }
  size_t pos = first;
  while (pos < end) {
    size_t block = pos / AesEcb::BlockSize * AesEcb::BlockSize;
    size_t within = pos - block;
    if (within == 0 && end - pos >= AesEcb::BlockSize) {
      // Whole blocks go straight from the stored bytes to the caller (they end before `end`,
      // which is inside the array).
      size_t n = (end - pos) / AesEcb::BlockSize * AesEcb::BlockSize;
      _cipher->Blocks(data + pos, to + (pos - first), n);
      pos += n;
      continue;
    }
    uint8_t in[AesEcb::BlockSize] = {}, out[AesEcb::BlockSize];
    std::memcpy(in, data + block, std::min(AesEcb::BlockSize, size - block));  // zeros past the array
    _cipher->Blocks(in, out, AesEcb::BlockSize);
    size_t take = std::min(AesEcb::BlockSize - within, end - pos);
    std::memcpy(to + (pos - first), out + within, take);
    pos += take;
  }
}

int VStream::Read(std::span<uint8_t> buffer, int offset, int count) {
  if (buffer.data() == nullptr) throw ArgumentException("buffer == null", "buffer");
  if (offset < 0) throw ArgumentException("offset < 0", "offset");
  if (count < 0) throw ArgumentException("count < 0", "count");
  if (int64_t(buffer.size()) - offset < count) throw ArgumentException("invalid buffer length");
  CheckOpen();
  int64_t available = std::min<int64_t>(count, int64_t(_length) - _position);
  if (available < 1) return 0;
  if (_position < 0)
    throw ArgumentException("the position lies outside the stored bytes (index " + std::to_string(_position) + ")",
                            "position");
  uint8_t* to = buffer.data() + offset;
  if (_encrypted) {
    try {
      GetBytesAt(_position, int32_t(available), to);
    } catch (const std::exception& e) {
      Log::PrintError(e);
      throw;
    }
  } else {
    std::memcpy(to, _buffer->data() + _position, size_t(available));
  }
  _position += int32_t(available);
  return int(available);
}

int VStream::ReadByte() {
  CheckOpen();
  if (_position >= _length) return -1;
  if (_position < 0)
    throw ArgumentException("the position lies outside the stored bytes (index " + std::to_string(_position) + ")",
                            "position");
  uint8_t byte;
  if (_encrypted)
    GetBytesAt(_position, 1, &byte);
  else
    byte = (*_buffer)[size_t(_position)];
  ++_position;
  return byte;
}

int64_t VStream::Seek(int64_t offset, SeekOrigin loc) {
  CheckOpen();
  if (offset > MemStreamMaxLength) throw ArgumentException("offset > stream length is invalid", "offset");
  int32_t index;
  switch (loc) {
    case SeekOrigin::Begin:
      index = Wrap(int64_t(_origin) + Wrap(offset));
      if (offset < 0 || index < _origin) throw IOException("offset < 0 from the beginning of stream is invalid");
      break;
    case SeekOrigin::Current:
    case SeekOrigin::End: {
      int32_t reference = loc == SeekOrigin::Current ? _position : _length;
      index = Wrap(int64_t(reference) + Wrap(offset));
      if (int64_t(reference) + offset < _origin || index < _origin)
        throw IOException("offset is before the stream which is invalid");
      break;
    }
    default:
      throw ArgumentException("invalid seek origin");
  }
  _position = index;
  return _position;
}

void VStream::SetLength(int64_t value) {
  if (value < 0 || value > MemStreamMaxLength)
    throw ArgumentException("value does not fit the length (out of range)", "value");
  if (value > int64_t(MemStreamMaxLength) - _origin) throw ArgumentException("value is too big", "value");
  int32_t newLength = int32_t(_origin + value);
  if (newLength > _capacity) {
    Log::PrintError("VStream is not expandable");
    return;
  }
  if (newLength > _length) std::fill(_buffer->begin() + _length, _buffer->begin() + newLength, uint8_t(0));
  _length = newLength;
  if (_position > newLength) _position = newLength;
}

void VStream::Write(std::span<const uint8_t>, int, int) {
  throw platform::io::NotSupportedException("VStream does not support write method!");
}

VStream::Buffer VStream::GetBuffer() const {
  if (!_exposable) throw platform::io::UnauthorizedAccessException("UnauthorizedAccess to get member buffer");
  return _buffer;
}

bool VStream::TryGetBuffer(ArraySegment& segment) const {
  if (!_exposable) {
    segment = {};
    return false;
  }
  segment = {_buffer, _origin, _length - _origin};
  return true;
}

std::vector<uint8_t> VStream::ToArray() const {
  return std::vector<uint8_t>(_buffer->begin() + _origin, _buffer->begin() + _length);
}

void VStream::Dispose(bool disposing) {
  if (disposing) {
    _isOpen = false;
    _expandable = false;
  }
  Stream::Dispose(disposing);
}

}  // namespace Vestra::Core
