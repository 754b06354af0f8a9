// The virtual disk: one data file ("res") that packs many resource files behind an index.
//
//   int32 N | N records (name, len, hash) | contents of the N files, back to back
//
// The contents start at the position just past the index (Pos()); record i starts at Pos()
// plus the lengths of records 0..i-1 (Reindex). Records are kept in index order in files();
// lookups go through a table by exact name, where a later duplicate replaces an earlier one (an
// open-addressing table of positions in files(): a few bytes per record, no string copied; a
// record's name must not change once it is added).
//
// Update() rewrites the data file without ever holding the only copy of a file in a place that
// a crash or a full disk can destroy: it writes "<data file>.tmp" beside the old one (the kept
// records straight from the old data file, the new ones from their loose files), renames it
// into place, and only then deletes the loose files it packed. No loose copy of a kept record is
// written, so a kill at any moment leaves the old or the new data file and complete loose
// files. If any step before the rename fails, the temporary file is removed and the old data
// file is untouched. With syncToStorage the new file (and the directory) are also flushed to
// storage before and after the rename, which survives a power loss at the price of waiting for
// the device. See docs/formats-versions.md.
//
// Damaged input is an IOException naming the file and byte offset, never a crash: a truncated
// index, an impossible string length, a record with a negative length, a content shorter than
// its record says.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vestra/platform/io/BinaryWriter.h"
#include "vestra/platform/io/Stream.h"
#include "vestra/update/VFile.h"

namespace Tessel {

class VDisk {
 public:
  static constexpr int BufferSize = 4096;

  std::string name;  // path of the data file

  const std::vector<VFilePtr>& files() const { return files_; }
  bool Exists() const { return !files_.empty(); }

  void AddFile(VFilePtr file);
  void AddFile(std::string_view path, int64_t len, std::string_view hash);

  // Reads the index of the data file at path; false (nothing changes) when no file is there.
  // A damaged index throws and leaves the disk empty, never holding the records read before.
  // A record whose name is unsafe (see UnsafeNameReason) is reported, keeps its place in files()
  // so the offsets of the others stay right, and is never looked up, copied or packed.
  bool Load(const std::string& path);
  void Reindex();
  // The record for path; hash takes no part. nullptr if none. Names are relative to the data
  // file's directory: a path below it finds the record of exactly the rest of the path ("<dir>/
  // ui/x.oriel3d" finds "ui/x.oriel3d", never "x.oriel3d"); any other path (the packaged folder's
  // copy of the same layout, or a name as stored) finds the longest record name that is the path
  // or ends it after a '/'.
  VFilePtr GetFile(std::string_view path, std::string_view hash = {}) const;

  // Rewrites the data file at dataPath: newFiles, in order, from their loose files, then every
  // record of saveFiles that has no loose file and is not among newFiles, copied from the old
  // data file (and appended to newFiles, so newFiles ends as the new index).
  void Update(const std::string& dataPath, std::vector<VFilePtr>& newFiles, const std::vector<VFilePtr>& saveFiles);
  // Writes the data file `name` from files() and the loose files beside it (which stay).
  void Save();
  // The same bytes written to `out` (the loose files are read from beside `name`).
  void SaveTo(platform::io::Stream& out);
  // The index alone, as Save starts the data file: the record count, then every record of files().
  void WriteIndex(platform::io::BinaryWriter& writer) const;
  void WriteFile(const std::string& path, platform::io::BinaryWriter& writer);
  // Copies len bytes from stream to writer, at most BufferSize per step; a source that ends
  // early is an EndOfStreamException naming it and the offset.
  void WriteStream(int64_t len, platform::io::Stream& stream, platform::io::BinaryWriter& writer);
  void Clear();

  int64_t Len() const { return _len; }  // sum of len over files(), from Reindex
  int64_t Pos() const { return _pos; }  // where the contents begin

  // Test hook: called at each step of Update ("pack" after each file packed from its loose copy,
  // "copy" after each kept file copied from the old data file, "rename" just before the rename,
  // "delete" before each loose file is deleted). A hook that throws interrupts the rewrite there.
  static inline std::function<void(std::string_view step)> StepHook;

  // Flush the rewritten data file to storage before it replaces the old one (off by default:
  // the contents are downloads that a later update pass can fetch again).
  static inline bool syncToStorage = false;

 private:
  void Step(std::string_view step) {
    if (StepHook) StepHook(step);
  }

  // The name table: files_ positions + 1 (0: an empty slot); its size is a power of two, at most
  // half full.
  void Index(uint32_t position);
  void Reserve(size_t records);
  const VFilePtr* Find(std::string_view name) const;

  std::array<uint8_t, BufferSize> _buffers{};
  std::vector<uint32_t> _slots;
  size_t _indexed = 0;
  int64_t _len = 0;
  int64_t _pos = 0;
  std::vector<VFilePtr> files_;
};

}  // namespace Tessel
