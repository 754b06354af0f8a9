// Phase 4, the writer's part: files written from pieces in memory, and the version list and data
// file written from the bundles as they are made. Private to tools/packer/.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "vestra/platform/threads/ThreadPool.h"

#include "vestra/tools/packer/internal/Pack.h"
#include "vestra/update/VDisk.h"

namespace Tessel::packer {

using Pieces = std::vector<std::span<const uint8_t>>;

// The CRC-32 (finished, as CRC32::Compute gives it) of `head` followed by pieces whose CRC-32s
// are `crcs`, reading only `head`.
uint32_t CombinedCrc(std::span<const uint8_t> head, const Pieces& pieces, const std::vector<uint32_t>& crcs);
// 8 lower-case hex digits of a CRC-32.
std::string CrcText(uint32_t crc);

// Writes `head` then every piece to `target`, through a temporary file renamed into place (as
// WriteBytes), with gathered writes: nothing is copied into one buffer first.
void WritePieces(const fs::path& target, std::span<const uint8_t> head, const Pieces& pieces);

// "res" and "ver" below `out` for files added in the order of `names` (the bundles, the manifest
// bundle last): the same bytes Versions::BuildVersions writes from those files on disk. The
// index's size depends on the names only, so each file's bytes go to their place in "res" as soon
// as it is added; the index and "ver" follow in Finish. Without Finish, "res" is removed.
class ReleaseWriter {
 public:
  ReleaseWriter(const fs::path& out, const std::vector<std::string>& names);
  ~ReleaseWriter();
  ReleaseWriter(const ReleaseWriter&) = delete;
  ReleaseWriter& operator=(const ReleaseWriter&) = delete;

  // The next file of `names`: `head` and `pieces` are its bytes, `crc` their CRC-32.
  void Add(uint32_t crc, std::span<const uint8_t> head, const Pieces& pieces);
  // The same in two steps: Reserve records the next file (in order) and gives its place in "res";
  // WriteAt puts its bytes there, from any thread, in any order.
  uint64_t Reserve(uint32_t crc, uint64_t length);
  void WriteAt(uint64_t offset, std::span<const uint8_t> head, const Pieces& pieces) const;
  // Writes the index of "res" and the list "ver"; gives "ver" and "res" as written.
  std::vector<PackedFile> Finish(int32_t version);

 private:
  fs::path res_, ver_;
  int fd_ = -1;
  std::vector<std::string> names_;
  size_t added_ = 0;
  uint64_t indexSize_ = 0;
  uint64_t contentSize_ = 0;
  uint32_t contentCrc_ = 0;  // CRC-32 of the contents so far
  VDisk disk_;
};

// Writes done on worker threads while the caller goes on, in any order; at most `budget` bytes
// wait to be written (one write always may), so memory holds a bounded part of the pack. A
// failure is kept: Wait rethrows the first in the order the writes were posted.
class ParallelWrites {
 public:
  ParallelWrites(int threads, uint64_t budget);
  ~ParallelWrites();  // waits for every write posted
  ParallelWrites(const ParallelWrites&) = delete;
  ParallelWrites& operator=(const ParallelWrites&) = delete;

  void Post(uint64_t bytes, std::function<void()> write);
  // Waits until every write posted is done; rethrows the first failure.
  void Wait();

 private:
  void Drain();

  const uint64_t budget_;
  std::mutex lock_;
  std::condition_variable changed_;
  uint64_t waiting_ = 0;  // bytes of the writes not done
  size_t running_ = 0;    // writes not done
  size_t posted_ = 0;
  size_t failedAt_ = SIZE_MAX;
  std::exception_ptr failure_;
  std::unique_ptr<platform::threads::ThreadPool> pool_;
};

}  // namespace Tessel::packer
