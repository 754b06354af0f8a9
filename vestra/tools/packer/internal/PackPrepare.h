// Phase 4, the workers' part: every file of the plan read, checked and made ready for its bundle
// (compressed where that pays, its checksums taken), on worker threads, ahead of the writer.
// Private to tools/packer/.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vestra/platform/assets/BundleWriter.h"
#include "vestra/platform/threads/ThreadPool.h"
#include "vestra/tools/packer/internal/Pack.h"

namespace Tessel::packer {

// The kind an asset of that file name is stored as (by its extension).
platform::assets::AssetKind KindOf(const std::string& name);

// A file of the plan, as a worker leaves it for the writer.
struct PreparedFile {
  // Scene and prefab documents are only read: the writer checks them (CheckDocument, which
  // consults the process's type registry) and prepares them on its own thread.
  bool document = false;
  std::vector<uint8_t> text;                              // a document's bytes
  platform::assets::BundleWriter::Prepared asset;         // anything else
  uint32_t crc = 0;                                       // CRC-32 of asset.stored
  std::exception_ptr failure;                             // what reading or preparing threw
};

// Prepares files[0..n) in that order on `threads` workers. A worker starts file j only while
// j < ahead[i] for the last file i the writer asked for (Take), so memory holds what the writer
// waits for and a window beyond it, never the whole pack. Destroying it stops the workers after
// the file each has in hand.
class FilePreparer {
 public:
  FilePreparer(fs::path root, std::vector<std::string> files, std::vector<size_t> ahead,
               platform::assets::BundleWriter::Options options, int threads);
  ~FilePreparer();
  FilePreparer(const FilePreparer&) = delete;
  FilePreparer& operator=(const FilePreparer&) = delete;

  // Waits for file i and hands it over (each file once).
  PreparedFile Take(size_t i);

 private:
  void Work();
  PreparedFile Make(size_t i) const;

  const fs::path root_;
  const std::vector<std::string> files_;
  const std::vector<size_t> ahead_;
  const platform::assets::BundleWriter::Options options_;
  std::mutex lock_;
  std::condition_variable room_;   // the window grew, or the preparer stops
  std::condition_variable ready_;  // a file is done
  std::vector<std::optional<PreparedFile>> done_;
  size_t next_ = 0;   // the next file a worker starts
  size_t limit_ = 0;  // workers start files below it
  bool stopping_ = false;
  std::unique_ptr<platform::threads::ThreadPool> pool_;  // last: joined before the rest goes
};

}  // namespace Tessel::packer
