/*
 * Reads and writes a file through POSIX descriptor calls, with one buffer that serves either
 * reading or writing, as the mode fixed at construction decides. file_pos_ tracks the descriptor's
 * offset; the logical position differs from it by the bytes read ahead or still waiting to be
 * written. Operations that depend on the real file or move the descriptor therefore flush waiting
 * bytes or drop the read-ahead first. RawRead and RawWrite alone transfer file data, and they keep
 * file_pos_ in step.
 */
#include "vestra/platform/io/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vestra/platform/io/Errors.h"

namespace platform::io {

namespace {

void CheckRange(std::size_t size, bool missing, int offset, int count) {
  if (missing) throw ArgumentException("buffer == null", "buffer");
  if (offset < 0) throw ArgumentException("offset < 0", "offset");
  if (count < 0) throw ArgumentException("count < 0", "count");
  // Subtracting in 64 bits avoids an overflow of offset + count: size 10, offset 8 and count 3
  // leave 2 and are refused.
  if (int64_t(size) - offset < count) throw ArgumentException("invalid buffer length");
}

}  // namespace

FileStream::FileStream(std::string path, FileMode mode) : path_(std::move(path)) {
  writing_ = mode == FileMode::Create;
  int flags = writing_ ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
  // A new file gets the mode any program's new file gets: 0666 less the umask.
  do fd_ = ::open(path_.c_str(), flags | O_CLOEXEC, 0666);
  while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    int error = errno;
    if (error == ENOENT && !writing_) throw IOException("file not found: " + path_);
    throw IOException("cannot " + std::string(writing_ ? "create " : "open ") + path_ + ": " + std::strerror(error),
                      error);
  }
  if (!writing_) {
    struct stat st {};
    // Opening a directory read-only succeeds, so it is caught here. The descriptor is closed by
    // hand because the destructor does not run when the constructor throws.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      throw IOException("cannot open " + path_ + ": it is a directory");
    }
  }
  buffer_.reset(new uint8_t[BufferSize]);  // not zeroed: only bytes read or written are used
}

FileStream::~FileStream() {
  // An exception leaving a destructor would end the program; a caller who needs to know of a
  // failed last write calls Dispose first.
  try {
    Dispose(true);
  } catch (...) {
  }
}

void FileStream::Dispose(bool disposing) {
  if (fd_ < 0) return;
  int fd = fd_;
  try {
    if (writing_) Flush();
  } catch (...) {
    ::close(fd);
    fd_ = -1;
    throw;
  }
  // Cleared before close, so a second Dispose returns early and cannot close a descriptor number
  // that has been reused. close may be the first call to report a lost write, so its result counts
  // when writing.
  fd_ = -1;
  if (::close(fd) != 0 && writing_ && errno != EINTR) Fail("write", file_pos_, errno);
}

void FileStream::Fail(const char* what, int64_t offset, int error) const {
  throw IOException("cannot " + std::string(what) + " " + path_ + " at offset " + std::to_string(offset) + ": " +
                        std::strerror(error),
                    error);
}

void FileStream::Check(bool readable) const {
  if (fd_ < 0) throw IOException("cannot use " + path_ + ": the file is closed");
  if (readable && writing_) throw NotSupportedException(path_ + " is open for writing, not reading");
  if (!readable && !writing_) throw NotSupportedException(path_ + " is open for reading, not writing");
}

int64_t FileStream::Position() {
  if (fd_ < 0) throw IOException("cannot use " + path_ + ": the file is closed");
  // After 10 bytes are read from a large file, file_pos_ is 65536 and 65526 bytes are unread, so
  // the position is 10.
  return writing_ ? file_pos_ + int64_t(write_len_) : file_pos_ - int64_t(read_len_ - read_pos_);
}

int64_t FileStream::Length() {
  if (fd_ < 0) throw IOException("cannot use " + path_ + ": the file is closed");
  if (writing_) Flush();
  struct stat st {};
  if (::fstat(fd_, &st) != 0) Fail("inspect", file_pos_, errno);
  return st.st_size;
}

size_t FileStream::RawRead(uint8_t* to, size_t count) {
  for (;;) {
    ssize_t n = ::read(fd_, to, count);
    if (n >= 0) {
      file_pos_ += n;
      return size_t(n);
    }
    if (errno != EINTR) Fail("read", file_pos_, errno);
  }
}

void FileStream::RawWrite(const uint8_t* from, size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd_, from, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write", file_pos_, errno);
    }
    // Treated as a full disk; retrying a write that makes no progress could loop forever.
    if (n == 0) Fail("write", file_pos_, ENOSPC);
    file_pos_ += n;
    from += n;
    count -= size_t(n);
  }
  if (write_behind_ > 0 && file_pos_ - written_back_ >= write_behind_) {
    ::sync_file_range(fd_, written_back_, file_pos_ - written_back_, SYNC_FILE_RANGE_WRITE);
    written_back_ = file_pos_;
  }
}

int FileStream::Read(std::span<uint8_t> buffer, int offset, int count) {
  CheckRange(buffer.size(), buffer.data() == nullptr && buffer.empty() && count > 0, offset, count);
  Check(true);
  uint8_t* to = buffer.data() + offset;
  size_t wanted = size_t(count), done = 0;
  if (read_pos_ < read_len_) {
    done = std::min(wanted, read_len_ - read_pos_);
    std::memcpy(to, buffer_.get() + read_pos_, done);
    read_pos_ += done;
    if (done == wanted) return int(done);
  }
  // Buffer drained: large requests go straight to the file, small ones refill it.
  if (wanted - done >= size_t(BufferSize)) {
    read_pos_ = read_len_ = 0;  // the buffer no longer ends at the descriptor's offset
    return int(done + RawRead(to + done, wanted - done));
  }
  read_len_ = RawRead(buffer_.get(), size_t(BufferSize));
  read_pos_ = std::min(read_len_, wanted - done);
  std::memcpy(to + done, buffer_.get(), read_pos_);
  return int(done + read_pos_);
}

int64_t FileStream::Seek(int64_t offset, SeekOrigin origin) {
  if (fd_ < 0) throw IOException("cannot use " + path_ + ": the file is closed");
  int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? Position() : Length();
  int64_t target = base + offset;
  if (target < 0) throw IOException("cannot seek before the start of " + path_);
  if (writing_) {
    Flush();
  } else {
    int64_t buffer_start = file_pos_ - int64_t(read_len_);
    // A target inside the buffered range only moves read_pos_, without a system call; the upper
    // bound is included and leaves the buffer drained.
    if (target >= buffer_start && target <= file_pos_) {
      read_pos_ = size_t(target - buffer_start);
      return target;
    }
    read_pos_ = read_len_ = 0;
  }
  if (::lseek(fd_, target, SEEK_SET) < 0) Fail("seek in", target, errno);
  file_pos_ = target;
  return target;
}

void FileStream::SetLength(int64_t value) {
  Check(false);
  // Bytes flushed after the resize could grow the file again.
  Flush();
  if (::ftruncate(fd_, value) != 0) Fail("resize", value, errno);
}

void FileStream::Write(std::span<const uint8_t> buffer, int offset, int count) {
  CheckRange(buffer.size(), buffer.data() == nullptr && buffer.empty() && count > 0, offset, count);
  Check(false);
  const uint8_t* from = buffer.data() + offset;
  size_t n = size_t(count);
  // With 65000 bytes waiting, 1000 more would exceed 65536: the old bytes go out first, then the
  // new ones are buffered. A write that fills the buffer exactly stays in it.
  if (write_len_ + n <= size_t(BufferSize)) {
    std::memcpy(buffer_.get() + write_len_, from, n);
    write_len_ += n;
    return;
  }
  Flush();
  if (n >= size_t(BufferSize)) {
    RawWrite(from, n);
  } else {
    std::memcpy(buffer_.get(), from, n);
    write_len_ = n;
  }
}

void FileStream::Flush() {
  if (fd_ < 0 || !writing_ || write_len_ == 0) return;
  size_t n = write_len_;
  // Reset before writing, so that after a failure Dispose does not write the same bytes a second
  // time.
  write_len_ = 0;
  RawWrite(buffer_.get(), n);
}

void FileStream::Sync() {
  Check(false);
  // fdatasync covers only what has reached the descriptor.
  Flush();
  if (::fdatasync(fd_) != 0) Fail("sync", file_pos_, errno);
}

}  // namespace platform::io
