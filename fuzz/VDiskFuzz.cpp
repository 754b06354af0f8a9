// The virtual disk "res": the input is the whole data file, index and contents.
//
// Loads the index, looks every record up, then rewrites the disk as an update pass does when
// every record stays (each one extracted to a loose file and packed again). Damage must end as
// the documented IOException, and a failed rewrite must leave the old data file as it was and no
// loose file behind; a rewrite that succeeds gives a data file that loads again with the same
// records, in the same order, each with the same content bytes.
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "fuzz/FuzzSupport.h"
#include "vestra/platform/io/Errors.h"
#include "vestra/update/VDisk.h"
#include "vestra/update/VFile.h"

namespace {

using Tessel::VDisk;
using Tessel::VFilePtr;

// The content of a record inside the data file's bytes; false when it lies outside them (an
// empty record has its empty content wherever it points).
bool Content(const std::vector<uint8_t>& bytes, const Tessel::VFile& file, std::vector<uint8_t>& out) {
  out.clear();
  if (file.len == 0) return true;
  if (file.offset < 0 || file.len < 0 || uint64_t(file.offset) > bytes.size() ||
      uint64_t(file.len) > bytes.size() - uint64_t(file.offset))
    return false;
  out.assign(bytes.begin() + file.offset, bytes.begin() + file.offset + file.len);
  return true;
}

size_t Entries(const std::string& dir) {
  size_t n = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(dir); it != decltype(it)(); ++it) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vestra::fuzz::Quiet();
  const auto& dir = vestra::fuzz::Scratch();
  const std::string res = dir.Path("res");
  vestra::fuzz::WriteFile(res, data, size);
  const std::vector<uint8_t> original(data, data + size);

  VDisk disk;
  try {
    VESTRA_FUZZ_CHECK(disk.Load(res), "an existing data file did not load");
  } catch (const platform::io::IOException&) {
    VESTRA_FUZZ_CHECK(!disk.Exists(), "a damaged index left records behind");
    dir.Clean();
    return 0;
  }
  VESTRA_FUZZ_CHECK(disk.Pos() <= int64_t(size), "the contents start past the end of the file");

  // Every safe record is found by its whole name, as stored and below the disk's directory; the
  // last of equal names wins.
  std::vector<VFilePtr> kept;
  for (const auto& file : disk.files()) {
    if (!Tessel::UnsafeNameReason(file->name).empty()) continue;
    for (const std::string& path : {file->name, dir.Path(file->name)}) {
      VFilePtr found = disk.GetFile(path);
      VESTRA_FUZZ_CHECK(found != nullptr, "a record of the index is not found by its name");
      VESTRA_FUZZ_CHECK(found->name == file->name, "a lookup found a record of another name");
    }
    VESTRA_FUZZ_CHECK(file->len >= 0, "a record with a negative length was loaded");
    kept.push_back(file);
  }

  // The rewrite keeps every record whose content the file holds. A name that has a directory
  // part fails on the missing directory, one that repeats is kept once: both are fine, as long
  // as the rewrite either completes or changes nothing.
  std::vector<VFilePtr> newFiles;
  bool rewritten = false;
  try {
    disk.Update(res, newFiles, kept);
    rewritten = true;
  } catch (const platform::io::IOException&) {
  }
  if (!rewritten) {
    VESTRA_FUZZ_CHECK(vestra::fuzz::ReadFile(res) == original, "a failed rewrite changed the data file");
    VESTRA_FUZZ_CHECK(Entries(dir.path()) == 1, "a failed rewrite left files behind");
    dir.Clean();
    return 0;
  }

  VDisk again;
  try {
    VESTRA_FUZZ_CHECK(again.Load(res), "the rewritten data file is missing");
  } catch (const platform::io::IOException& e) {
    VESTRA_FUZZ_CHECK(false, "the rewritten data file does not load");
  }
  VESTRA_FUZZ_CHECK(again.files().size() == newFiles.size(), "the rewritten index has other records than were packed");
  const std::vector<uint8_t> rewrittenBytes = vestra::fuzz::ReadFile(res);
  std::vector<uint8_t> before, after;
  for (size_t i = 0; i < newFiles.size(); ++i) {
    const auto& from = *newFiles[i];
    const auto& to = *again.files()[i];
    VESTRA_FUZZ_CHECK(from.name == to.name && from.len == to.len && from.hash == to.hash,
                      "a rewritten record differs from the one packed");
    VESTRA_FUZZ_CHECK(Content(original, from, before), "a record was packed whose content the old file lacks");
    VESTRA_FUZZ_CHECK(Content(rewrittenBytes, to, after), "the rewritten file lacks a record's content");
    VESTRA_FUZZ_CHECK(before == after, "a record's content changed in the rewrite");
  }
  VESTRA_FUZZ_CHECK(Entries(dir.path()) == 1, "the rewrite left loose files behind");
  dir.Clean();
  return 0;
}
