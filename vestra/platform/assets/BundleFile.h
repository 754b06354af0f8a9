// Reading a bundle file: the table of assets and the bytes of each one.
//
//   auto opened = BundleFile::Open("/data/DLC/res", 4096);   // a bundle inside the disk
//   if (!opened.ok()) Console::LogError(opened.error());   // "/data/DLC/res at offset 4096: not a bundle (bad magic)"
//   std::shared_ptr<BundleFile> file = opened.value();
//   const AssetEntry* entry = file->Find("MessageBox.prefab");
//   if (entry) if (auto bytes = file->Read(*entry); bytes.ok()) ...
//
// Open reads and checks the header and the whole table (sizes, offsets, names, CRC) once, so a
// file that opens has a consistent table; the bytes of an asset are read, checked against their
// CRC-32C and decompressed only when asked for. A bundle of at most kReadWholeLimit bytes is read
// whole by Open and its file closed (in the one read that also gets the header when no more than
// that lies from the offset to the end of the file); larger ones keep the file open and read each
// asset with one positioned read. Nothing is allocated beyond what the file holds
// (a compressed asset may claim at most kMaxExpansion times its stored size).
//
// A BundleFile is immutable once open: Find and Read may be called from any thread at once.
// The file stays open until the last shared_ptr goes.
//
// Names: Find matches the full stored name exactly, then ignoring ASCII case, then the last path
// component ignoring case ("Assets/UI/MessageBox.prefab" is found as "messagebox.prefab"); where
// two assets share a file name the first in the table wins.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vestra/platform/assets/BundleFormat.h"
#include "vestra/platform/errors/Result.h"

namespace platform::assets {

// Told when a bundle read from a file fails its checks: a header or table that does not hold
// together, an offset past the end of the file, asset bytes whose CRC does not match or that do
// not decompress. Not told when the file is missing or unreadable as a whole. `path` and
// `offset` are as the bundle was opened; `reason` is the error text. Called on the thread that
// met the damage (bundles open on workers too); one handler for the process, none by default.
using DamageHandler = std::function<void(const std::string& path, uint64_t offset, const std::string& reason)>;
void SetDamageHandler(DamageHandler handler);

class BundleFile {
 public:
  // Bundles up to this size are read whole when opened (one read, no file kept open).
  static constexpr uint64_t kReadWholeLimit = 128 * 1024;

  // The bundle that starts `offset` bytes into the file at `path`; fails (naming the file and
  // what is wrong) when it cannot be opened or is not a sound bundle.
  static errors::Result<std::shared_ptr<BundleFile>> Open(const std::string& path, uint64_t offset);
  // A bundle held in memory (a download). `label` names it in messages.
  static errors::Result<std::shared_ptr<BundleFile>> FromMemory(std::vector<uint8_t> bytes, std::string label);

  ~BundleFile();
  BundleFile(const BundleFile&) = delete;
  BundleFile& operator=(const BundleFile&) = delete;

  // The path (or label) and offset it was opened with; `where()` is how messages name it.
  const std::string& path() const { return path_; }
  uint64_t offset() const { return offset_; }
  std::string where() const;
  uint32_t version() const { return version_; }
  // Bytes the bundle occupies: header, table and content.
  uint64_t length() const { return length_; }

  const std::vector<AssetEntry>& entries() const { return entries_; }
  const AssetEntry* Find(std::string_view name) const;

  // The asset's bytes, decompressed; fails on an I/O failure, a CRC mismatch or a corrupt
  // compressed stream.
  errors::Result<std::vector<uint8_t>> Read(const AssetEntry& entry) const;

  // Compares the zlib CRC-32 of the bundle's bytes (header to end of content) with `expected`.
  errors::Result<void> VerifyCrc(uint32_t expected) const;

 private:
  errors::Result<std::vector<uint8_t>> ReadChecked(const AssetEntry& entry) const;
  BundleFile() = default;
  static errors::Result<std::shared_ptr<BundleFile>> Parse(std::shared_ptr<BundleFile> file, uint64_t available);
  errors::Result<void> ReadAt(uint64_t position, void* into, size_t size) const;
  // Reads the first `size` bytes into memory and closes the file.
  errors::Result<void> ReadWhole(uint64_t size);
  std::string Fail(const std::string& what) const;

  std::string path_;
  uint64_t offset_ = 0;
  int fd_ = -1;
  bool fromFile_ = false;  // opened from a file (also when read whole and closed): its damage is reported
  // The bundle's bytes when it came from memory (given_) or was read whole (read_).
  std::span<const uint8_t> memory_;
  std::vector<uint8_t> given_;
  std::unique_ptr<uint8_t[]> read_;
  uint32_t version_ = 0;
  uint64_t length_ = 0;
  uint64_t content_ = 0;  // position of the content section from the bundle's start
  std::vector<AssetEntry> entries_;
  // Name lookup: open-addressing tables of entry index + 1 (0: free). by_name_, hashed on the
  // exact name, is built by Open; the lower-cased full names and last components are indexed by
  // the first lookup that the exact names do not answer (once, whatever the thread).
  template <class KeyOf>
  const AssetEntry* Probe(const std::vector<uint32_t>& slots, std::string_view key, KeyOf keyOf) const;
  void BuildCaseBlindIndexes() const;
  std::string_view LowerName(uint32_t index) const;
  std::string_view LowerFileName(uint32_t index) const;
  std::vector<uint32_t> by_name_;
  mutable std::once_flag case_blind_once_;
  mutable std::string lower_;                  // every name lower-cased, back to back
  mutable std::vector<uint32_t> lower_start_;  // where each entry's lower-cased name starts in lower_
  mutable std::vector<uint32_t> by_lower_name_, by_lower_file_name_;
};

}  // namespace platform::assets
