// Phase 4, the writer's part: bundles written from their pieces, "res" and "ver" from the same
// memory.
#include "vestra/tools/packer/internal/PackOutput.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fmt/format.h>

#include "vestra/platform/io/BinaryWriter.h"
#include "vestra/platform/io/FileStream.h"
#include "vestra/platform/io/MemoryStream.h"
#include "vestra/update/CRC32.h"
#include "vestra/update/Crc32Kernels.h"
#include "vestra/update/Utility.h"
#include "vestra/update/Versions.h"

namespace Tessel::packer {

namespace {

// Writes every byte of `pieces` at `offset` of `fd`, in gathered writes; false with errno set.
bool WriteAll(int fd, uint64_t offset, std::vector<std::span<const uint8_t>> pieces) {
  // Index of the first piece that still has bytes to write; it and offset move forward together
  // after each round.
  size_t first = 0;
  while (first < pieces.size()) {
    if (pieces[first].empty()) {
      ++first;
      continue;
    }
    std::vector<iovec> batch;
    // One pwritev call takes at most IOV_MAX buffers, so a longer list goes out over several
    // rounds of the outer loop.
    for (size_t i = first; i < pieces.size() && batch.size() < IOV_MAX; ++i)
      if (!pieces[i].empty()) batch.push_back({const_cast<uint8_t*>(pieces[i].data()), pieces[i].size()});
    const ssize_t n = ::pwritev(fd, batch.data(), int(batch.size()), off_t(offset));
    // An interrupted call wrote nothing, so the same batch is built again from unchanged state.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A result of 0 sets no errno, and going round again might never end, so it is reported as
      // an I/O error.
      if (n == 0) errno = EIO;
      return false;
    }
    offset += uint64_t(n);
    // With pieces of 10, 20 and 30 bytes and n = 25, the first is dropped, the second shrinks to
    // its last 5 bytes, and the next round starts there.
    for (size_t left = size_t(n); left > 0;) {  // drop what was written, keep a piece cut short
      if (pieces[first].size() <= left) {
        left -= pieces[first].size();
        ++first;
      } else {
        pieces[first] = pieces[first].subspan(left);
        left = 0;
      }
    }
  }
  return true;
}

// Copies the spans and not their bytes, so the memory behind head and pieces must stay alive while
// the result is used.
Pieces Joined(std::span<const uint8_t> head, const Pieces& pieces) {
  Pieces all;
  all.reserve(pieces.size() + 1);
  all.push_back(head);
  all.insert(all.end(), pieces.begin(), pieces.end());
  return all;
}

std::vector<uint8_t> IndexBytes(const VDisk& disk) {
  platform::io::MemoryStream memory;
  platform::io::BinaryWriter writer(memory);
  disk.WriteIndex(writer);
  return memory.Bytes();
}

}  // namespace

// Reads only the bytes of head; the rest comes from the checksums already known. crcs[i] must
// belong to pieces[i], in the same order, with one entry for each piece.
uint32_t CombinedCrc(std::span<const uint8_t> head, const Pieces& pieces, const std::vector<uint32_t>& crcs) {
  uint32_t crc = CRC32::Compute(head);
  for (size_t i = 0; i < pieces.size(); ++i) crc = Crc32Kernels::Combine(crc, crcs[i], pieces[i].size());
  return crc;
}

std::string CrcText(uint32_t crc) { return Utility::ToHash(CRC32::UInt32ToBigEndianBytes(crc)); }

void WritePieces(const fs::path& target, std::span<const uint8_t> head, const Pieces& pieces) {
  std::error_code ec;
  // The error code is not looked at here: if the directory is missing, the open below fails and
  // reports it.
  fs::create_directories(target.parent_path(), ec);
  fs::path temporary = target;
  // The bytes go to a neighbouring name first, so target gets its new content only by the rename,
  // once it is written in full.
  temporary += ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw PackError(fmt::format("cannot write {0}: {1}", temporary.string(), std::strerror(errno)));
  const bool written = WriteAll(fd, 0, Joined(head, pieces));
  // Saved before close, which may set errno itself.
  const int error = errno;
  // close stands first in the condition so that the descriptor is released after a failed write
  // too.
  if (::close(fd) != 0 || !written) {
    ::unlink(temporary.c_str());
    throw PackError(fmt::format("cannot write {0}: {1}", temporary.string(), std::strerror(written ? errno : error)));
  }
  fs::rename(temporary, target, ec);
  if (ec) throw PackError(fmt::format("cannot write {0}: {1}", target.string(), ec.message()));
}

// The order of names is binding: each later Reserve or Add takes the next name from this list.
ReleaseWriter::ReleaseWriter(const fs::path& out, const std::vector<std::string>& names)
    : res_(out / Versions::Dataname), ver_(out / Versions::Filename), names_(names) {
  // Every hash text has 8 characters and every length 8 bytes: the index of placeholders is as
  // long as the real one.
  for (const std::string& name : names_) disk_.AddFile(name, 0, "00000000");
  // The contents start right behind the index, so its length must be known before the first file
  // is placed.
  indexSize_ = IndexBytes(disk_).size();
  // Takes the placeholders out again; Reserve enters the files with their real lengths and hashes.
  disk_.Clear();
  ::unlink(ver_.c_str());
  fd_ = ::open(res_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) throw PackError(fmt::format("cannot write {0}: {1}", res_.string(), std::strerror(errno)));
}

ReleaseWriter::~ReleaseWriter() {
  // Finish sets fd_ to -1 when it takes over the descriptor, and from then on the data file is not
  // removed here.
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(res_.c_str());  // not finished: no half-written data file stays
}

void ReleaseWriter::Add(uint32_t crc, std::span<const uint8_t> head, const Pieces& pieces) {
  uint64_t length = head.size();
  for (const auto& piece : pieces) length += piece.size();
  WriteAt(Reserve(crc, length), head, pieces);
}

// Gives out consecutive ranges. With an index of 100 bytes, files of 40 and 25 bytes get offsets
// 100 and 140. It changes members without a lock, so calls must not overlap, and they must follow
// the order of the names.
uint64_t ReleaseWriter::Reserve(uint32_t crc, uint64_t length) {
  const uint64_t offset = indexSize_ + contentSize_;
  // at() throws if more files are reserved than were named.
  disk_.AddFile(names_.at(added_++), int64_t(length), CrcText(crc));
  // Covers the contents alone, since the index in front of them is not final before Finish.
  contentCrc_ = Crc32Kernels::Combine(contentCrc_, crc, length);
  contentSize_ += length;
  return offset;
}

// Writes by offset and uses no shared file position, so several threads can fill their own
// reserved ranges at once.
void ReleaseWriter::WriteAt(uint64_t offset, std::span<const uint8_t> head, const Pieces& pieces) const {
  if (!WriteAll(fd_, offset, Joined(head, pieces)))
    throw PackError(fmt::format("cannot write {0}: {1}", res_.string(), std::strerror(errno)));
}

std::vector<PackedFile> ReleaseWriter::Finish(int32_t version) {
  if (added_ != names_.size()) throw PackError(fmt::format("{0}: {1} of {2} files written", res_.string(), added_, names_.size()));
  const std::vector<uint8_t> index = IndexBytes(disk_);
  // An index of another length would not fit the gap left for it: longer, it would run over the
  // first file's bytes.
  if (index.size() != indexSize_ || !WriteAll(fd_, 0, {std::span<const uint8_t>(index)}))
    throw PackError(fmt::format("cannot write {0}: {1}", res_.string(), std::strerror(errno)));
  const int fd = fd_;
  // Cleared before close so that the destructor cannot close the same descriptor a second time.
  fd_ = -1;
  if (::close(fd) != 0) {
    ::unlink(res_.c_str());
    throw PackError(fmt::format("cannot write {0}: {1}", res_.string(), std::strerror(errno)));
  }
  VFile res;
  res.name = Versions::Dataname;
  res.len = int64_t(indexSize_ + contentSize_);
  // The hash of the whole file, index then contents, without reading the file back.
  res.hash = CrcText(Crc32Kernels::Combine(CRC32::Compute(std::span<const uint8_t>(index)), contentCrc_, contentSize_));
  Versions::WriteVersionList(ver_.string(), version, res, disk_.files());
  platform::io::FileStream ver(ver_.string(), platform::io::FileMode::Open);
  return {PackedFile{Versions::Filename, ver.Length(), Utility::GetCRC32Hash(ver)},
          PackedFile{Versions::Dataname, res.len, res.hash}};
}

ParallelWrites::ParallelWrites(int threads, uint64_t budget) : budget_(budget) {
  const size_t workers = size_t(std::max(threads, 1));
  pool_ = std::make_unique<platform::threads::ThreadPool>(
      platform::threads::ThreadPool::Options{.name = "pack writes", .minWorkers = 0, .maxWorkers = workers});
}

// Queued jobs use this object, so it has to outlive them. A stored failure is not thrown from
// here; Wait does that.
ParallelWrites::~ParallelWrites() { Drain(); }

void ParallelWrites::Drain() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return running_ == 0; });
}

void ParallelWrites::Post(uint64_t bytes, std::function<void()> write) {
  size_t index;
  {
    std::unique_lock<std::mutex> hold(lock_);
    // Blocks the caller while too many bytes are pending. With a budget of 256 and 200 waiting, a
    // post of 100 waits. When nothing runs, a post of any size passes, otherwise one above the
    // budget would wait forever.
    changed_.wait(hold, [&] { return running_ == 0 || waiting_ + bytes <= budget_; });
    waiting_ += bytes;
    ++running_;
    index = posted_++;
  }
  auto job = [this, bytes, index, write = std::move(write)] {
    std::exception_ptr failure;
    try {
      write();
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Jobs may end in any order; keeping the lowest index reports the failure that was posted
      // first.
      if (failure && index < failedAt_) {
        failedAt_ = index;
        failure_ = failure;
      }
      waiting_ -= bytes;
      --running_;
    }
    changed_.notify_all();
  };
  try {
    pool_->Post(std::move(job));
  } catch (...) {
    // The job never reached the pool, so its share is taken back; otherwise Drain would wait for
    // it forever.
    std::lock_guard<std::mutex> hold(lock_);
    waiting_ -= bytes;
    --running_;
    throw;
  }
}

void ParallelWrites::Wait() {
  Drain();
  std::lock_guard<std::mutex> hold(lock_);
  // failure_ stays set, so another call to Wait throws the same failure again.
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace Tessel::packer
