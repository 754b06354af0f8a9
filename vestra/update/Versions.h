// The process's version lists and its one virtual disk.
//
// Version list file "ver" (little-endian):
//   int32 version | int32 N | N records (name, len, hash)
// As written by BuildVersions, record 0 describes the data file "res" itself and records 1..N-1
// the bundles in the order given. Data file "res": see VDisk.h. Byte layouts and examples are
// in docs/formats-versions.md.
//
// The base list is the one copied from the packaged resources, the update list the server's.
// Names read from a list become paths below the list's directory; a name that could leave it
// (absolute, "..", backslash, empty; see UnsafeNameReason) or whose first directory would take
// the place of one of the update directory's own files ("res.loose/x") is rejected with an error
// line and the record skipped.
// I/O failures propagate as platform::io::IOException naming the file and offset, except in
// LoadVersion, which reports them and answers -1.
//
// Main thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vestra/platform/assets/Bundle.h"
#include "vestra/update/VDisk.h"
#include "vestra/update/VFile.h"
#include "vestra/update/VerifyBy.h"

namespace Tessel {

class Versions {
 public:
  using Map = std::unordered_map<std::string, VFilePtr>;

  static constexpr const char* Filename = "ver";
  static constexpr const char* Dataname = "res";

  static inline VerifyBy verifyBy = VerifyBy::Hash;

  // The version number of a list file; -1 when it is missing, empty or cannot be read (the
  // error is written to the console as an exception). A file that exists but cannot be opened
  // throws.
  static int32_t LoadVersion(const std::string& filename);
  // Reads a whole list into the update map (update true) or the base map; logs
  // "LoadVersions:<version>" and creates the directories the names need.
  static std::vector<VFilePtr> LoadVersions(const std::string& filename, bool update = false);
  // Reads the disk's index (false, keeping the previous one, when no data file is there) and
  // the loose records beside it, filename + LooseSuffix (docs/formats-versions.md). The index
  // read last is kept when the data file is the same, unchanged one (device, inode, size and
  // modification time): a pass reads it before comparing and again after the fold.
  static bool LoadDisk(const std::string& filename);
  // Rebuilds the data file at savePath from newFiles (downloaded loose files, packed first, in
  // order) and the disk records still named by the update list. The disk in memory is not
  // reloaded; call LoadDisk for that. Kept records copied from the old data file are appended
  // to newFiles.
  static void UpdateDisk(const std::string& savePath, std::vector<VFilePtr>& newFiles);
  static void UpdateDisk(const std::string& savePath, std::vector<VFilePtr>&& newFiles) {
    UpdateDisk(savePath, newFiles);
  }
  // What vouches for the file at path holding len bytes of that hash, in this order:
  //   BaseList      the packaged list (only after the packaged resources were copied)
  //   LooseRecord   a loose file at path, recorded in the loose records with len and hash
  //   Disk          the disk's record (never while a loose file at path shadows a recorded one)
  //   LooseChecked  a loose file at path of length len whose CRC-32 is hash (verifyBy Hash)
  //   None          nothing: the file must be downloaded
  // A loose file at path whose length is not len is always None (cut short, or another
  // version): the bundle loader would open it first.
  enum class Source { None, BaseList, LooseRecord, Disk, LooseChecked };
  static Source Check(const std::string& path, int64_t len, std::string_view hash);
  // The same with the length of the loose file at path already known (-1: none there), for
  // callers that asked for many at once (Paths::FileLengths).
  static Source Check(const std::string& path, int64_t len, std::string_view hash, int64_t looseLength);
  // True when the file at path must be downloaded (Check gives None).
  static bool IsNew(const std::string& path, int64_t len, std::string_view hash) {
    return Check(path, len, hash) == Source::None;
  }

  // The loose records: downloads kept as loose files beside the disk instead of folded into it.
  static constexpr const char* LooseSuffix = ".loose";
  static const Map& LooseData();
  // Puts a pass's verified files into place for good: downloads (in order) and checked (loose
  // files that Check found by their CRC-32), with the loose records still listed by the update
  // list. When their lengths add up to at least foldShare of the disk's (or foldShare <= 0), they
  // are folded into the data file at dataPath (UpdateDisk) and the loose records removed; else
  // they are recorded as loose records (an empty directory in the records' place is removed; when
  // one with content is there, reported, they are folded instead). A recorded file the update
  // list no longer names is deleted. True when it folded. Call LoadDisk afterwards, as after
  // UpdateDisk.
  // The disk's records the update list no longer names, or names with another content, count
  // toward the share too (UnlistedDiskBytes): a release that drops files gets their room back.
  static bool AddToDisk(const std::string& dataPath, const std::vector<VFilePtr>& downloads,
                        const std::vector<VFilePtr>& checked, double foldShare);
  // The bytes of the disk's records that the update list does not have as they are (dropped from
  // it, or listed with another content): what a fold gives back. 0 without an update list, or
  // with one that names no bundle.
  static int64_t UnlistedDiskBytes();
  // Whether a pass without downloads should fold all the same: the disk's unlisted bytes, or the
  // recorded loose files the list names as they are, are more than nothing and reach foldShare of
  // the disk (the first pass after a kept version was committed: nothing folded while it was kept).
  static bool FoldDue(double foldShare);
  // Before a pass's downloads replace the loose files of names (the move into place), their
  // records become Replacing records (name, length 0, hash text Replacing), written to the
  // records' file, for names without a record too: a pass that fails or is killed after a move
  // then leaves no record vouching for bytes it no longer describes, and the disk's record of the
  // name does not vouch for the new bytes either (the loose file is shadowed, checked by its CRC-32
  // and, when it matches a list, recorded again). AddToDisk rewrites the records as ever when the
  // pass completes. Throws when the records cannot be written: nothing may be downloaded then.
  static constexpr const char* Replacing = "replacing";
  static void MarkReplacing(const std::string& dataPath, const std::vector<std::string>& names);
  // A fresh data file at dataPath holds every listed file: deletes the recorded loose files and
  // the loose records.
  static void DropLoose(const std::string& dataPath);
  // Opens a bundle from its loose file when one exists at url; otherwise from the disk record for
  // url (VDisk::GetFile: its whole name ends url), at its offset inside the data file; otherwise
  // from url itself, which fails as a missing file does. nullptr on failure (the bundle layer
  // writes the error line naming the file). The asynchronous form always gives an operation; a
  // failure ends it without a bundle and with its error().
  static platform::assets::Bundle* LoadBundleFromFile(const std::string& url);
  static std::shared_ptr<platform::assets::BundleLoadOperation> LoadBundleFromFileAsync(const std::string& url);
  // Writes outputPath/"ver" and outputPath/"res" for the bundles (names relative to outputPath).
  static void BuildVersions(const std::string& outputPath, const std::vector<std::string>& bundles, int32_t version);
  // The version list file as BuildVersions ends: `version`, the record count, the data file's
  // record `res`, then `files` in order. For writers that made the data file themselves.
  static void WriteVersionList(const std::string& path, int32_t version, const VFile& res,
                               const std::vector<VFilePtr>& files);

  static VDisk& Disk();
  static const Map& UpdateData();
  // Drops the update list's records that LoadVersions keeps (UpdateData() is empty afterwards):
  // a pass that completed has no further use for them, and at 20,000 listed files they are
  // megabytes that the resource library's start would otherwise come on top of.
  static void ForgetUpdateList();
  static const Map& BaseData();
  // Back to the state of a fresh process (empty maps and disk, verifyBy Hash).
  static void Reset();
};

}  // namespace Tessel
