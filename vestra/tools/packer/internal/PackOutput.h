// Phase 4, the writer's part: files written from pieces in memory, and the version list and data
// file written from the bundles as they are made. Private to tools/packer/.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

}  // namespace Tessel::packer
