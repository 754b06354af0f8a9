// A file opened for reading (FileMode::Open) or for writing (FileMode::Create: created, or
// truncated when it exists). Buffered both ways (BufferSize bytes), so callers may read and
// write in small steps. Every failure is an IOException whose message names the file, the
// byte offset and the system's reason, for example
//
//   "cannot read /data/DLC/res at offset 4096: Input/output error"
//   "cannot write /data/DLC/res.tmp at offset 1048576: No space left on device"
//
// Written bytes reach the file at Flush(), Dispose() or when the buffer fills; Sync() also asks
// the system to put them on storage. Dispose() reports a failed final write; the destructor
// closes silently.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vestra/platform/io/Stream.h"

namespace platform::io {

enum class FileMode { Open, Create };

class FileStream : public Stream {
 public:
  static constexpr int BufferSize = 64 * 1024;

  FileStream(std::string path, FileMode mode);
  ~FileStream() override;

  bool CanRead() const override { return fd_ >= 0 && !writing_; }
  bool CanSeek() const override { return fd_ >= 0; }
  bool CanWrite() const override { return fd_ >= 0 && writing_; }

  int64_t Length() override;
  int64_t Position() override;
  void SetPosition(int64_t value) override { Seek(value, SeekOrigin::Begin); }

  int Read(std::span<uint8_t> buffer, int offset, int count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  void SetLength(int64_t value) override;
  void Write(std::span<const uint8_t> buffer, int offset, int count) override;
  void Flush() override;
  void Sync();
  // Hands written data to the system's write-back every `bytes` bytes instead of letting it
  // pile up, for large files that will be renamed over another (which waits for write-back).
  void SetWriteBehind(int64_t bytes) { write_behind_ = bytes; }

  std::string Name() const override { return path_; }
  using Stream::Dispose;

 protected:
  void Dispose(bool disposing) override;

 private:
  void Check(bool readable) const;
  size_t RawRead(uint8_t* to, size_t count);
  void RawWrite(const uint8_t* from, size_t count);
  [[noreturn]] void Fail(const char* what, int64_t offset, int error) const;

  std::string path_;
  int fd_ = -1;
  bool writing_ = false;
  int64_t file_pos_ = 0;  // the descriptor's offset
  std::unique_ptr<uint8_t[]> buffer_;
  size_t read_pos_ = 0, read_len_ = 0;  // unread bytes: buffer_[read_pos_, read_len_)
  size_t write_len_ = 0;                // bytes waiting in buffer_
  int64_t write_behind_ = 0;            // start write-back every this many bytes (0: never)
  int64_t written_back_ = 0;            // file bytes already handed to write-back
};

}  // namespace platform::io
