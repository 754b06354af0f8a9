// The decrypting assembly stream: a read-only, seekable stream over stored bytes that are the
// assembly image encrypted with AES-ECB block by block under the UTF-8 bytes of a key (no
// header, no IV, no length field). Reads decrypt on demand; no decrypted copy of the whole is
// ever kept.
//
// Window rule. A read at absolute index `start` of `count` requested bytes delivers the bytes
// at offset start % 16 of AES-ECB-decrypt(window), where the window is the stored bytes from
// start rounded down to 16, (count / 16 * 16 + 32) bytes long, zero-filled past the end of the
// array. Blocks count from the first byte of the array, whatever the origin. Only the blocks
// that hold delivered bytes are decrypted (ECB blocks are independent, so the bytes are the
// same), with a cipher context kept for the key; a key whose UTF-8 size AES refuses makes every
// decrypting read fail with the cipher's error line and then the read's.
//
// Key resolution: a key of at least 16 characters (UTF-16 code units) is used as given; a
// shorter one is replaced by the launcher's key (InitVestra::Instance->key) when that has 16 or
// more characters, else by the built-in default key, a build setting (VESTRA_DEFAULT_ASSEMBLY_KEY).
//
// Argument errors (platform::io::ArgumentException) carry the parameter name and message;
// seeking before the start is a platform::io::IOException. A disposed stream keeps serving,
// but every state-reading operation first writes the error line "stream is closed".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vestra/launcher/AesEcb.h"
#include "vestra/platform/io/Stream.h"

namespace Vestra::Core {

class VStream : public platform::io::Stream {
 public:
  using Buffer = std::shared_ptr<std::vector<uint8_t>>;
  using Key = std::optional<std::string_view>;

  struct ArraySegment {
    Buffer array;
    int offset = 0;
    int count = 0;
  };

  static constexpr int32_t MemStreamMaxLength = 2147483647;

  // The buffer is shared with the caller, not copied.
  VStream(Buffer buffer, Key key);
  VStream(Buffer buffer, Key key, int index, int count);
  VStream(Buffer buffer, Key key, int index, int count, bool publiclyVisible);
  ~VStream() override;

  bool CanRead() const override { return _isOpen; }
  bool CanSeek() const override { return _isOpen; }
  bool CanWrite() const override { return false; }

  int64_t Length() override;
  int64_t Position() override;
  void SetPosition(int64_t value) override;
  int64_t Capacity();
  void SetCapacity(int64_t value);

  int Read(std::span<uint8_t> buffer, int offset, int count) override;
  int ReadByte() override;
  // Returns the new absolute index (origin included).
  int64_t Seek(int64_t offset, platform::io::SeekOrigin loc) override;
  void SetLength(int64_t value) override;
  [[noreturn]] void Write(std::span<const uint8_t> buffer, int offset, int count) override;
  void Flush() override {}

  // The stored (encrypted) bytes, when the stream was made publicly visible.
  Buffer GetBuffer() const;
  bool TryGetBuffer(ArraySegment& segment) const;
  // A copy of the stored bytes from the origin to the end, as stored.
  std::vector<uint8_t> ToArray() const;

  bool Encrypted() const { return _encrypted; }
  void SetEncrypted(bool value) { _encrypted = value; }

  std::string Name() const override { return "the decrypting assembly stream"; }
  using Stream::Dispose;

  // The effective key, and the built-in default.
  const std::string& EffectiveKey() const { return _key; }
  static std::string_view DefaultKey();

 protected:
  void Dispose(bool disposing) override;

 private:
  void Construct(Buffer buffer, Key key, int index, int count, bool publiclyVisible, bool ranged);
  void CheckOpen() const;
  // Decrypts `length` bytes at absolute index `start` into `to` by the window rule.
  void GetBytesAt(int32_t start, int32_t length, uint8_t* to);

  Buffer _buffer;
  int32_t _origin = 0;
  int32_t _position = 0;
  int32_t _length = 0;
  int32_t _capacity = 0;
  std::string _key;
  bool _encrypted = true;
  bool _expandable = false;
  bool _exposable = false;
  bool _isOpen = true;
  uint32_t maxLength = 2147483648u;
  std::unique_ptr<AesEcb> _cipher;  // kept for _key when AES takes it
};

}  // namespace Vestra::Core
