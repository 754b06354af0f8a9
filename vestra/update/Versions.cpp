#include "vestra/update/Versions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unordered_set>
#include <system_error>

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/io/BinaryReader.h"
#include "vestra/platform/io/BinaryWriter.h"
#include "vestra/platform/io/Errors.h"
#include "vestra/platform/io/FileStream.h"
#include "vestra/services/TextOf.h"
#include "vestra/update/KeyChain.h"
#include "vestra/update/KeyStamp.h"
#include "vestra/update/Trial.h"
#include "vestra/update/Paths.h"
#include "vestra/update/Repair.h"
#include "vestra/update/Signature.h"
#include "vestra/update/Utility.h"
#include "vestra/update/internal/RecordReader.h"

namespace Tessel {

using platform::engine::Console;
using platform::io::BinaryReader;
using platform::io::BinaryWriter;
using platform::io::FileMode;
using platform::io::FileStream;

namespace {

struct State {
  VDisk disk;
  Versions::Map updateData;           // by name: built from updateList when first asked for
  std::vector<VFilePtr> updateList;   // the update list's accepted records, in order
  bool updateMapped = true;           // updateData holds updateList
  Versions::Map baseData;
  Versions::Map looseData;            // the loose records, by name
  std::vector<VFilePtr> looseFiles;   // the same, in their file's order
  std::string looseDir;               // the directory their names are relative to
  bool looseUnread = false;           // the records could not be read: no loose file is vouched for
  // The data file `disk` was read from, as it was then: a LoadDisk of the same, unchanged file
  // keeps the index it has (the pass reads it before comparing and again after the fold).
  struct Stamp {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    int64_t modified = 0;  // nanoseconds
    bool operator==(const Stamp&) const = default;
  };
  Stamp diskStamp;
};

std::optional<State::Stamp> StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return State::Stamp{path, st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

State& state() {
  static State s;
  return s;
}

// The update list by name (a later record of a name replaces an earlier one), built on first use:
// an up-to-date start never asks, and 20,000 names cost a map of 20,000 copies.
Versions::Map& UpdateMap(State& s) {
  if (!s.updateMapped) {
    s.updateData.reserve(s.updateList.size());
    for (const VFilePtr& file : s.updateList) s.updateData[file->name] = file;
    s.updateList = {};
    s.updateMapped = true;
  }
  return s.updateData;
}

// Names listed together mostly share their directories: `last` (the one made before, within
// one list) is not asked for again.
void MakeDirectories(const std::string& path, std::string& last) {
  if (path == last) return;
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) throw platform::io::IOException("cannot create the directory " + path + ": " + error.message());
  last = path;
}

// A name's directory part becomes a directory below the list's; its first component must not
// take the place of one of the update directory's own files ("res.loose/x" would make every
// later fold fail). "" when it may be made.
std::string DirectoryReason(std::string_view name) {
  const size_t slash = name.find('/');
  if (slash == std::string_view::npos) return {};
  const std::string_view first = name.substr(0, slash);
  // The lists (installed, fetched, packaged), signatures, data file, loose records, their
  // temporary files and the repair list (docs/updater.md, "Layouts").
  static const std::string ver = Versions::Filename, sig = VersionSignature::Filename, data = Versions::Dataname,
                           loose = data + Versions::LooseSuffix;
  static const std::string owns[] = {ver,         ver + ".new", ver + ".tmp", sig,           sig + ".new",
                                     data,        data + ".tmp", loose,       loose + ".tmp", Repair::Filename,
                                     KeyStamp::Filename, std::string(KeyStamp::Filename) + ".tmp",
                                     KeyChain::Filename, std::string(KeyChain::Filename) + ".tmp",
                                     Trial::KeptDirectory};
  for (const std::string& own : owns)
    if (first == own) return "its directory \"" + own + "\" would take the place of the update's own file of that name";
  return {};
}

// The loose records' file, "<data file>.loose": int32 N, then N records as in the disk's index.
void ReadLoose(State& s, const std::string& dataPath) {
  s.looseData.clear();
  s.looseFiles.clear();
  s.looseUnread = false;
  s.looseDir = Paths::DirectoryOf(dataPath);
  const std::string path = dataPath + Versions::LooseSuffix;
  std::error_code ignored;
  // Nothing there is an empty set; anything else that is no file (a directory) cannot be read.
  if (!Paths::IsFile(path) && !std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) return;
  try {
    FileStream stream(path, FileMode::Open);
    BinaryReader reader(stream);
    const int32_t count = ReadRecordCount(reader);
    for (int32_t i = 0; i < count; ++i) {
      auto file = std::make_shared<VFile>();
      file->Deserialize(reader);
      if (!UnsafeNameReason(file->name).empty()) continue;
      s.looseData[file->name] = file;
      s.looseFiles.push_back(std::move(file));
    }
  } catch (const std::exception& e) {
    // Only a saving: the loose files it named are checked by their CRC-32 and recorded again.
    Console::LogWarning("Versions: the loose records " + path + " cannot be read (" + e.what() +
                        "); the loose files beside the disk are checked again");
    s.looseData.clear();
    s.looseFiles.clear();
    s.looseUnread = true;  // which disk records they shadow is not known
  }
}

// A directory where the loose records or their temporary file belong (no pass writes one; a
// person or a tool may have made it) would fail every pass that keeps its downloads loose. An
// empty one holds nothing and is removed. True when one with content stays: the records cannot
// be written, and the downloads go into the disk instead.
bool LooseRecordsBlocked(const std::string& dataPath) {
  const std::string path = dataPath + Versions::LooseSuffix;
  bool blocked = false;
  for (const std::string& p : {path, path + ".tmp"}) {
    std::error_code ignored;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(p, ignored))) continue;
    if (::rmdir(p.c_str()) == 0) {
      Console::LogWarning("Versions: removed the empty directory " + p + ", where the loose records belong");
      continue;
    }
    Console::LogWarning("Versions: " + p +
                        " is a directory, where the update keeps the records of its loose downloads; the downloads "
                        "are folded into " + dataPath + " instead, which rewrites the whole disk on every update. "
                        "Move that directory out of " + Paths::DirectoryOf(dataPath) +
                        "/ (the update does not use it).");
    blocked = true;
  }
  return blocked;
}

void WriteLoose(const std::string& dataPath, const std::vector<VFilePtr>& files) {
  const std::string path = dataPath + Versions::LooseSuffix;
  const std::string temp = path + ".tmp";
  try {
    {
      FileStream out(temp, FileMode::Create);
      BinaryWriter writer(out);
      writer.Write(int32_t(files.size()));
      for (const auto& file : files) file->Serialize(writer);
      out.Dispose();
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
      const int err = errno;
      throw platform::io::IOException("cannot replace " + path + " with " + temp + ": " + std::strerror(err), err);
    }
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

// Passes writes on to a stream and keeps the CRC-32 and length of everything written.
class HashingWriter : public platform::io::Stream {
 public:
  explicit HashingWriter(platform::io::Stream& out) : out_(out) {}
  bool CanRead() const override { return false; }
  bool CanSeek() const override { return false; }
  bool CanWrite() const override { return true; }
  int64_t Length() override { return written_; }
  int64_t Position() override { return written_; }
  void SetPosition(int64_t) override { throw platform::io::NotSupportedException("a hashing writer cannot seek"); }
  int Read(std::span<uint8_t>, int, int) override {
    throw platform::io::NotSupportedException("a hashing writer cannot read");
  }
  int64_t Seek(int64_t, platform::io::SeekOrigin) override {
    throw platform::io::NotSupportedException("a hashing writer cannot seek");
  }
  void SetLength(int64_t) override { throw platform::io::NotSupportedException("a hashing writer cannot resize"); }
  void Write(std::span<const uint8_t> buffer, int offset, int count) override {
    out_.Write(buffer, offset, count);
    crc_.HashCore(buffer, offset, count);
    written_ += count;
  }
  void Flush() override { out_.Flush(); }
  std::string Name() const override { return out_.Name(); }

  int64_t Written() const { return written_; }
  std::string HashText() const { return Utility::ToHash(crc_.HashFinal()); }

 private:
  platform::io::Stream& out_;
  CRC32 crc_;
  int64_t written_ = 0;
};

}  // namespace

VDisk& Versions::Disk() { return state().disk; }
const Versions::Map& Versions::UpdateData() { return UpdateMap(state()); }

void Versions::ForgetUpdateList() {
  State& s = state();
  s.updateData = {};
  s.updateList = {};
  s.updateMapped = true;
}
const Versions::Map& Versions::BaseData() { return state().baseData; }

void Versions::Reset() {
  State& s = state();
  s.disk = VDisk();
  s.diskStamp = {};
  s.updateData.clear();
  s.updateList = {};
  s.updateMapped = true;
  s.baseData.clear();
  s.looseData.clear();
  s.looseFiles.clear();
  s.looseDir.clear();
  s.looseUnread = false;
  verifyBy = VerifyBy::Hash;
}

int32_t Versions::LoadVersion(const std::string& filename) {
  if (!Paths::IsFile(filename)) return -1;
  FileStream stream(filename, FileMode::Open);
  try {
    if (stream.Length() == 0) return -1;
    BinaryReader reader(stream);
    return reader.ReadInt32();
  } catch (const std::exception& e) {
    Console::LogException(Vestra::Core::TextOfException(e));
    return -1;
  }
}

std::vector<VFilePtr> Versions::LoadVersions(const std::string& filename, bool update) {
  const std::string dir = Paths::DirectoryOf(filename);
  State& s = state();
  Map& map = update ? s.updateData : s.baseData;
  map.clear();
  if (update) {
    s.updateList = {};
    s.updateMapped = true;
  }
  std::vector<VFilePtr> list;
  std::string lastDirectory;
  // The update map is built from the list when it is first asked for, with the records read so
  // far when the list turns out damaged.
  struct KeepUpdateList {
    State& s;
    const std::vector<VFilePtr>& list;
    bool update;
    ~KeepUpdateList() {
      if (!update) return;
      s.updateList = list;
      s.updateMapped = false;
    }
  } keep{s, list, update};
  // Record i joins the list, or is rejected with an error line.
  auto take = [&](VFilePtr file, int32_t i) {
    std::string reason(UnsafeNameReason(file->name));
    if (reason.empty()) reason = DirectoryReason(file->name);  // checked before any directory is made
    if (!reason.empty()) {
      Console::LogError("LoadVersions " + filename + ": record " + std::to_string(i) + " \"" + file->name +
                        "\" is rejected: " + reason +
                        "; names must be relative paths inside the list's directory. The record is skipped; "
                        "rebuild the version list.");
      return;
    }
    if (!update) map[file->name] = file;
    list.push_back(std::move(file));
    const VFile& added = *list.back();
    if (added.name.find('/') != std::string::npos)
      MakeDirectories(Paths::Join(dir, Paths::DirectoryOf(added.name)), lastDirectory);
  };
  // Room for the records at once (no rehashing of 20,000 names); a damaged count is bounded by
  // what the file can hold (a record takes at least 10 bytes).
  auto roomFor = [](int32_t count, int64_t length) {
    return size_t(std::clamp<int64_t>(std::min<int64_t>(count, length / 10), 0, INT32_MAX));
  };

  // Most lists are whole: read at once (internal/RecordReader.h), then taken record by record.
  int32_t version = 0;
  std::vector<VFile> files;
  bool whole = false;
  {
    FileStream stream(filename, FileMode::Open);
    detail::RecordReader records(stream);
    int32_t count = 0;
    if (records.Int32(version) && records.Int32(count) && count >= 0) {
      files.reserve(roomFor(count, stream.Length()));
      whole = true;
      for (int32_t i = 0; i < count && whole; ++i) whole = records.Next(files.emplace_back());
    }
  }
  if (whole) {
    std::vector<VFilePtr> read = detail::Pooled(std::move(files));
    Console::Log("LoadVersions:" + std::to_string(version));
    list.reserve(read.size());
    if (!update) map.reserve(read.size());
    for (size_t i = 0; i < read.size(); ++i) take(std::move(read[i]), int32_t(i));
    return list;
  }
  files = {};

  // Damaged: read again field by field, which reports where.
  FileStream stream(filename, FileMode::Open);
  BinaryReader reader(stream);
  version = reader.ReadInt32();
  Console::Log("LoadVersions:" + std::to_string(version));
  int32_t count = ReadRecordCount(reader);
  const size_t room = roomFor(count, stream.Length());
  list.reserve(room);
  if (!update) map.reserve(room);
  for (int32_t i = 0; i < count; ++i) {
    auto file = std::make_shared<VFile>();
    file->Deserialize(reader);
    take(std::move(file), i);
  }
  stream.Dispose();
  return list;
}

bool Versions::LoadDisk(const std::string& filename) {
  State& s = state();
  const std::optional<State::Stamp> stamp = StampOf(filename);
  if (stamp && s.diskStamp == *stamp) {
    ReadLoose(s, filename);  // the index is the file's: only the loose records may have changed
    return true;
  }
  s.diskStamp = {};
  const bool loaded = s.disk.Load(filename);
  if (loaded && stamp) s.diskStamp = *stamp;
  ReadLoose(s, filename);
  return loaded;
}

const Versions::Map& Versions::LooseData() { return state().looseData; }

bool Versions::AddToDisk(const std::string& dataPath, const std::vector<VFilePtr>& downloads,
                         const std::vector<VFilePtr>& checked, double foldShare) {
  State& s = state();
  const std::string dir = Paths::DirectoryOf(dataPath);
  std::vector<VFilePtr> files;
  std::unordered_set<std::string> names;
  auto add = [&](const VFilePtr& file) {
    if (names.insert(file->name).second) files.push_back(file);
  };
  for (const auto& file : downloads) add(file);
  for (const auto& file : checked) add(file);
  if (s.looseDir == dir) {
    for (const auto& file : s.looseFiles) {
      if (names.count(file->name)) continue;  // replaced by this pass's download
      const Map& updateData = UpdateMap(s);
      const auto listed = updateData.find(file->name);
      if (!updateData.empty() && listed == updateData.end()) {
        ::unlink(Paths::Join(dir, file->name).c_str());  // no longer part of the game
        continue;
      }
      const bool same = listed == updateData.end() ||
                        (listed->second->len == file->len && Utility::EqualsIgnoreCase(listed->second->hash, file->hash));
      if (same && Paths::FileLength(Paths::Join(dir, file->name)) == file->len) add(file);
    }
  }
  int64_t bytes = 0;
  for (const auto& file : files) bytes += file->len;
  const std::string loosePath = dataPath + LooseSuffix;
  const int64_t unlisted = UnlistedDiskBytes();
  const bool fold = foldShare <= 0 || s.disk.Len() <= 0 || double(bytes) >= foldShare * double(s.disk.Len()) ||
                    (unlisted > 0 && double(unlisted) >= foldShare * double(s.disk.Len())) ||
                    LooseRecordsBlocked(dataPath);
  if (fold) {
    if (!files.empty() || unlisted > 0) UpdateDisk(dataPath, files);
    ::unlink(loosePath.c_str());
  } else {
    WriteLoose(dataPath, files);
  }
  return fold;
}

int64_t Versions::UnlistedDiskBytes() {
  State& s = state();
  // The common case, an install as a pack or a fold left it: the disk holds the list's records as
  // they are and in the list's order (its own record aside). Nothing is unlisted then, and no map
  // of 20,000 names is needed to say so.
  if (!s.updateMapped) {
    const auto& disk = s.disk.files();
    size_t at = 0;
    bool same = true;
    for (const VFilePtr& listed : s.updateList) {
      if (listed->name == Dataname) continue;
      if (at == disk.size() || disk[at]->name != listed->name || disk[at]->len != listed->len ||
          !Utility::EqualsIgnoreCase(disk[at]->hash, listed->hash)) {
        same = false;
        break;
      }
      ++at;
    }
    if (same && at == disk.size()) return 0;
  }
  // A list that names no bundle (only the data file, or nothing) gives nothing to compare.
  const Map& updateData = UpdateMap(s);
  if (updateData.size() - updateData.count(Dataname) == 0) return 0;
  int64_t bytes = 0;
  for (const auto& file : s.disk.files()) {
    const auto listed = updateData.find(file->name);
    if (listed == updateData.end() || listed->second->len != file->len ||
        !Utility::EqualsIgnoreCase(listed->second->hash, file->hash))
      bytes += file->len;
  }
  return bytes;
}

bool Versions::FoldDue(double foldShare) {
  State& s = state();
  const double due = foldShare * double(s.disk.Len());
  const int64_t unlisted = UnlistedDiskBytes();
  if (unlisted > 0 && double(unlisted) >= due) return true;
  // The recorded loose files the list still names as they are, as AddToDisk counts them.
  // No loose records (an up-to-date install, mostly): no map of the list's names is needed.
  if (s.looseDir.empty() || s.looseFiles.empty()) return false;
  int64_t loose = 0;
  const Map& updateData = UpdateMap(s);
  if (updateData.empty()) return false;
  for (const auto& file : s.looseFiles) {
    const auto listed = updateData.find(file->name);
    if (listed != updateData.end() && listed->second->len == file->len &&
        Utility::EqualsIgnoreCase(listed->second->hash, file->hash))
      loose += file->len;
  }
  return loose > 0 && double(loose) >= due;
}

void Versions::MarkReplacing(const std::string& dataPath, const std::vector<std::string>& names) {
  State& s = state();
  if (names.empty()) return;
  std::unordered_set<std::string> marked;
  std::vector<VFilePtr> files;
  for (const std::string& name : names) {
    if (!marked.insert(name).second) continue;
    auto file = std::make_shared<VFile>();
    file->name = name;
    file->len = 0;
    file->hash = Replacing;
    files.push_back(std::move(file));
  }
  if (s.looseDir == Paths::DirectoryOf(dataPath))
    for (const auto& file : s.looseFiles)
      if (!marked.count(file->name)) files.push_back(file);
  // A directory in the records' place: AddToDisk folds, and a fold that does not complete leaves
  // the loose files unrecorded and "ver" as it was, as before.
  if (LooseRecordsBlocked(dataPath)) return;
  WriteLoose(dataPath, files);
  s.looseDir = Paths::DirectoryOf(dataPath);
  s.looseFiles = files;
  s.looseData.clear();
  for (const auto& file : s.looseFiles) s.looseData[file->name] = file;
}

void Versions::DropLoose(const std::string& dataPath) {
  State& s = state();
  ReadLoose(s, dataPath);
  for (const auto& file : s.looseFiles) ::unlink(Paths::Join(s.looseDir, file->name).c_str());
  s.looseData.clear();
  s.looseFiles.clear();
  s.looseUnread = false;
  ::unlink((dataPath + LooseSuffix).c_str());
}

void Versions::UpdateDisk(const std::string& savePath, std::vector<VFilePtr>& newFiles) {
  State& s = state();
  std::vector<VFilePtr> kept;
  const Map& updateData = UpdateMap(s);
  for (const auto& file : s.disk.files())
    if (updateData.count(file->name)) kept.push_back(file);
  s.diskStamp = {};
  s.disk.Update(savePath, newFiles, kept);
}

Versions::Source Versions::Check(const std::string& path, int64_t len, std::string_view hash) {
  return Check(path, len, hash, Paths::FileLength(path));
}

Versions::Source Versions::Check(const std::string& path, int64_t len, std::string_view hash, int64_t loose) {
  State& s = state();
  const std::string_view key = Paths::FileNameOf(path);
  if (!s.baseData.empty() && key == Dataname && s.baseData.count(std::string(key))) return Source::BaseList;
  // The bundle loader opens a loose file before the disk, so a loose copy of another length (cut
  // short by a kill, or another version) would shadow whatever a list or the disk vouches for.
  if (loose >= 0 && loose != len) return Source::None;
  if (!s.baseData.empty()) {
    if (auto it = s.baseData.find(std::string(key)); it != s.baseData.end()) {
      if (it->second->len == len && Utility::EqualsIgnoreCase(it->second->hash, hash)) return Source::BaseList;
    }
  }
  // A recorded loose copy serves instead of the disk's record, which then vouches for nothing;
  // so does any loose copy when the records could not be read. A record marked Replacing (its
  // file was about to be replaced by a download) vouches for nothing either.
  bool shadowed = loose >= 0 && s.looseUnread;
  if (loose >= 0 && !s.looseData.empty() && path.size() > s.looseDir.size() + 1 && path.starts_with(s.looseDir) &&
      path[s.looseDir.size()] == '/') {
    if (auto it = s.looseData.find(path.substr(s.looseDir.size() + 1)); it != s.looseData.end()) {
      if (it->second->len == len && it->second->hash != Replacing && Utility::EqualsIgnoreCase(it->second->hash, hash))
        return Source::LooseRecord;
      shadowed = true;
    }
  }
  if (!shadowed && s.disk.Exists()) {
    auto file = s.disk.GetFile(path, hash);
    if (file && file->len == len && Utility::EqualsIgnoreCase(file->hash, hash)) return Source::Disk;
  }
  if (loose < 0) return Source::None;
  FileStream stream(path, FileMode::Open);
  if (stream.Length() != len) return Source::None;
  if (verifyBy != VerifyBy::Hash) return Source::LooseChecked;
  return Utility::EqualsIgnoreCase(Utility::GetCRC32Hash(stream), hash) ? Source::LooseChecked : Source::None;
}

void Versions::BuildVersions(const std::string& outputPath, const std::vector<std::string>& bundles,
                             int32_t version) {
  const std::string verPath = Paths::Join(outputPath, Filename);
  const std::string resPath = Paths::Join(outputPath, Dataname);
  ::unlink(verPath.c_str());
  ::unlink(resPath.c_str());

  VDisk disk;
  for (const auto& bundle : bundles) {
    FileStream stream(Paths::Join(outputPath, bundle), FileMode::Open);
    int64_t len = stream.Length();
    disk.AddFile(bundle, len, Utility::GetCRC32Hash(stream));
  }
  disk.name = resPath;
  // Save, hashing the data file as it is written rather than reading it back.
  VFile res;
  res.name = Dataname;
  {
    FileStream out(resPath, FileMode::Create);
    HashingWriter hashing(out);
    disk.SaveTo(hashing);
    out.Dispose();
    res.len = hashing.Written();
    res.hash = hashing.HashText();
  }
  WriteVersionList(verPath, version, res, disk.files());
}

void Versions::WriteVersionList(const std::string& path, int32_t version, const VFile& res,
                                const std::vector<VFilePtr>& files) {
  FileStream stream(path, FileMode::Create);
  BinaryWriter writer(stream);
  writer.Write(int32_t(version));
  writer.Write(int32_t(files.size() + 1));
  res.Serialize(writer);
  for (const auto& file : files) file->Serialize(writer);
  stream.Dispose();
}

}  // namespace Tessel
