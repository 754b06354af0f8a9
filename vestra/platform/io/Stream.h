// A sequence of bytes that can be read, written and positioned: the common face of files,
// memory and the decrypting assembly stream. Lengths and positions are 64-bit byte counts.
//
// A byte array argument is a span; a span without data pointer stands for a missing array
// (implementations report it as an argument error). Read returns the number of bytes it
// delivered, 0 only at the end. A stream that cannot do something says so through
// CanRead/CanSeek/CanWrite and fails with NotSupportedException when asked anyway.
//
// Dispose() closes the stream (Dispose(true)); the destructor does not throw.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform::io {

enum class SeekOrigin : int { Begin = 0, Current = 1, End = 2 };

class Stream {
 public:
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  virtual ~Stream();

  virtual bool CanRead() const = 0;
  virtual bool CanSeek() const = 0;
  virtual bool CanWrite() const = 0;

  virtual int64_t Length() = 0;
  virtual int64_t Position() = 0;
  virtual void SetPosition(int64_t value) = 0;

  virtual int Read(std::span<uint8_t> buffer, int offset, int count) = 0;
  // The next byte as 0..255, or -1 at the end.
  virtual int ReadByte();
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual void SetLength(int64_t value) = 0;
  virtual void Write(std::span<const uint8_t> buffer, int offset, int count) = 0;
  virtual void Flush() = 0;

  // What the stream reads from, for error messages ("" when it has no name).
  virtual std::string Name() const { return {}; }

  void Dispose() { Dispose(true); }

 protected:
  virtual void Dispose(bool disposing) {}
};

}  // namespace platform::io
