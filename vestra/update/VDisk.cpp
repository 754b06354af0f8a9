#include "vestra/update/VDisk.h"

#include <algorithm>
#include <climits>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <utility>

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/io/BinaryReader.h"
#include "vestra/platform/io/Errors.h"
#include "vestra/platform/io/FileStream.h"
#include "vestra/update/Paths.h"
#include "vestra/update/internal/RecordReader.h"

namespace Tessel {

using platform::engine::Console;
using platform::io::BinaryReader;
using platform::io::BinaryWriter;
using platform::io::FileMode;
using platform::io::FileStream;

namespace {

void RemoveQuietly(const std::string& path) { ::unlink(path.c_str()); }

// Makes a finished rename durable; a directory that cannot be opened is not an error.
void SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string Rejected(std::string_view where, const VFile& file, std::string_view reason, std::string_view what) {
  std::string line(where);
  line.append(": record \"").append(file.name).append("\" is rejected: ").append(reason);
  line.append("; names must be relative paths inside the disk's directory. ").append(what);
  return line;
}

}  // namespace

namespace {

size_t HashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

}  // namespace

void VDisk::Reserve(size_t records) {
  size_t size = 16;
  while (size < records * 2) size *= 2;
  if (size <= _slots.size()) return;
  std::vector<uint32_t> old = std::exchange(_slots, std::vector<uint32_t>(size, 0));
  const size_t mask = size - 1;
  for (uint32_t slot : old) {
    if (slot == 0) continue;
    size_t at = HashOf(files_[slot - 1]->name) & mask;
    while (_slots[at] != 0) at = (at + 1) & mask;
    _slots[at] = slot;
  }
}

void VDisk::Index(uint32_t position) {
  if ((_indexed + 1) * 2 > _slots.size()) Reserve(_indexed + 1);
  const std::string& name = files_[position]->name;
  const size_t mask = _slots.size() - 1;
  for (size_t at = HashOf(name) & mask;; at = (at + 1) & mask) {
    if (_slots[at] == 0) {
      _slots[at] = position + 1;
      ++_indexed;
      return;
    }
    if (files_[_slots[at] - 1]->name == name) {  // a later duplicate replaces the earlier one
      _slots[at] = position + 1;
      return;
    }
  }
}

const VFilePtr* VDisk::Find(std::string_view name) const {
  if (_slots.empty()) return nullptr;
  const size_t mask = _slots.size() - 1;
  for (size_t at = HashOf(name) & mask; _slots[at] != 0; at = (at + 1) & mask)
    if (files_[_slots[at] - 1]->name == name) return &files_[_slots[at] - 1];
  return nullptr;
}

void VDisk::AddFile(VFilePtr file) {
  files_.push_back(std::move(file));
  Index(uint32_t(files_.size() - 1));
}

void VDisk::AddFile(std::string_view path, int64_t len, std::string_view hash) {
  auto file = std::make_shared<VFile>();
  file->name = std::string(path);
  file->len = len;
  file->hash = std::string(hash);
  AddFile(std::move(file));
}

namespace {

// The index read at once (internal/RecordReader.h): the records and where the contents start, or
// nothing when the bytes are damaged in a way BinaryReader reports.
struct ReadIndex {
  std::vector<VFilePtr> records;
  std::vector<int64_t> offsets;  // where each record starts in the file
  int64_t end = 0;
};

std::optional<ReadIndex> ReadIndexAtOnce(const std::string& path) {
  FileStream stream(path, FileMode::Open);
  detail::RecordReader reader(stream);
  int32_t count = 0;
  if (!reader.Int32(count)) return std::nullopt;
  ReadIndex index;
  const int64_t room = std::clamp<int64_t>(std::min<int64_t>(count, stream.Length() / 10), 0, INT32_MAX);
  std::vector<VFile> files;
  files.reserve(size_t(room));
  index.offsets.reserve(size_t(room));
  for (int32_t i = 0; i < count; ++i) {
    index.offsets.push_back(reader.Position());
    VFile& file = files.emplace_back();
    file.id = i;
    if (!reader.Next(file)) return std::nullopt;
  }
  index.records = detail::Pooled(std::move(files));
  index.end = reader.Position();
  return index;
}

}  // namespace

bool VDisk::Load(const std::string& path) {
  if (!Paths::IsFile(path)) return false;
  Clear();
  name = path;
  // Record i, which started at offset `at`, joins the index.
  auto take = [&](VFilePtr file, size_t i, int64_t at) {
    // Taken as it stands, it would move every later record's offset back into other bytes.
    if (file->len < 0)
      throw platform::io::IOException(path + " is damaged: record " + std::to_string(i) + " at offset " +
                                      std::to_string(at) + " has a negative length (" + std::to_string(file->len) +
                                      ")");
    if (auto reason = UnsafeNameReason(file->name); !reason.empty()) {
      Console::LogError(Rejected("VDisk.Load " + path, *file, reason,
                                 "It keeps its place in the index but is never read; rebuild the disk."));
      files_.push_back(std::move(file));
      return;
    }
    AddFile(std::move(file));
  };
  try {
    // Most indexes are whole: read at once, then taken record by record.
    if (std::optional<ReadIndex> index = ReadIndexAtOnce(path)) {
      files_.reserve(index->records.size());
      Reserve(std::min<size_t>(index->records.size(), 1 << 20));
      for (size_t i = 0; i < index->records.size(); ++i) take(std::move(index->records[i]), i, index->offsets[i]);
      _pos = index->end;
    } else {
      // Damaged: read again field by field, which reports where.
      FileStream stream(path, FileMode::Open);
      BinaryReader reader(stream);
      int32_t count = reader.ReadInt32();  // 0 or less: an empty disk, whose files are all fetched again
      // Room for the index at once; a damaged count is bounded by what the file can hold.
      const int64_t room = std::clamp<int64_t>(std::min<int64_t>(count, stream.Length() / 10), 0, INT32_MAX);
      files_.reserve(size_t(room));
      Reserve(size_t(std::min<int64_t>(room, 1 << 20)));  // beyond that the table grows as records come
      for (int32_t i = 0; i < count; ++i) {
        const int64_t at = stream.Position();
        auto file = std::make_shared<VFile>();
        file->id = i;
        file->Deserialize(reader);
        take(std::move(file), size_t(i), at);
      }
      _pos = stream.Position();
      stream.Dispose();
    }
  } catch (...) {
    Clear();  // the records read before the damage cannot be served from this file
    throw;
  }
  Reindex();
  return true;
}

void VDisk::Reindex() {
  uint64_t len = 0;  // wraps instead of overflowing on a damaged index
  for (auto& file : files_) {
    file->offset = int64_t(uint64_t(_pos) + len);
    len += uint64_t(file->len);
  }
  _len = int64_t(len);
}

VFilePtr VDisk::GetFile(std::string_view path, std::string_view) const {
  // Below the data file's own directory the rest of the path is the record's name, exactly.
  if (const size_t slash = name.rfind('/'); slash != std::string::npos) {
    const std::string_view dir = std::string_view(name).substr(0, slash + 1);
    if (path.size() > dir.size() && path.starts_with(dir)) {
      const VFilePtr* file = Find(path.substr(dir.size()));
      return file ? *file : nullptr;
    }
  }
  // Elsewhere (the packaged folder, a name as stored) the longest whole name that ends the path.
  for (size_t start = 0;;) {
    if (const VFilePtr* file = Find(path.substr(start))) return *file;
    const size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) return nullptr;
    start = slash + 1;
  }
}

void VDisk::Clear() {
  _slots.clear();
  _indexed = 0;
  files_.clear();
}

void VDisk::WriteStream(int64_t len, platform::io::Stream& stream, BinaryWriter& writer) {
  int64_t left = len;
  while (left > 0) {
    int step = int(std::min<int64_t>(left, BufferSize));
    int n = stream.Read(_buffers, 0, step);
    if (n <= 0) {
      int64_t at = stream.CanSeek() ? stream.Position() : -1;
      std::string source = stream.Name().empty() ? "the source" : stream.Name();
      throw platform::io::EndOfStreamException(source + " is truncated: " + std::to_string(len) +
                                               " bytes were to be copied, the data ends after " +
                                               std::to_string(len - left) + " at offset " + std::to_string(at));
    }
    writer.Write(std::span<const uint8_t>(_buffers.data(), size_t(n)));
    left -= n;
  }
}

void VDisk::WriteFile(const std::string& path, BinaryWriter& writer) {
  FileStream stream(path, FileMode::Open);
  WriteStream(stream.Length(), stream, writer);
}

void VDisk::Save() {
  FileStream stream(name, FileMode::Create);
  SaveTo(stream);
  stream.Dispose();
}

void VDisk::SaveTo(platform::io::Stream& out) {
  std::string dir = Paths::DirectoryOf(name);
  BinaryWriter writer(out);
  WriteIndex(writer);
  for (const auto& file : files_) WriteFile(Paths::Join(dir, file->name), writer);
  writer.Flush();
}

void VDisk::WriteIndex(BinaryWriter& writer) const {
  writer.Write(int32_t(files_.size()));
  for (const auto& file : files_) file->Serialize(writer);
}

void VDisk::Update(const std::string& dataPath, std::vector<VFilePtr>& newFiles,
                   const std::vector<VFilePtr>& saveFiles) {
  const std::string dir = Paths::DirectoryOf(dataPath);
  const std::string temp = dataPath + ".tmp";
  std::vector<VFilePtr> packed;  // from their loose files
  std::vector<VFilePtr> kept;    // copied from the old data file
  try {
    std::unordered_set<std::string> packedNames;
    for (const auto& file : newFiles) {
      if (auto reason = UnsafeNameReason(file->name); !reason.empty()) {
        Console::LogError(Rejected("VDisk.Update " + dataPath, *file, reason, "It is not packed."));
        continue;
      }
      packed.push_back(file);
      packedNames.insert(file->name);
    }
    // 1. Files that stay on the disk and have no loose copy go from the old data file straight
    //    into the new one: no loose copy is ever written, so a kill cannot leave one cut short.
    for (const auto& file : saveFiles) {
      if (auto reason = UnsafeNameReason(file->name); !reason.empty()) {
        Console::LogError(Rejected("VDisk.Update " + dataPath, *file, reason, "It is not kept."));
        continue;
      }
      if (packedNames.count(file->name)) continue;  // replaced by its download
      if (Paths::IsFile(Paths::Join(dir, file->name))) continue;  // a loose copy exists: neither copied nor kept
      kept.push_back(file);
      newFiles.push_back(file);
    }

    // 2. The new data file is written beside the old one.
    {
      std::optional<FileStream> source;
      if (!kept.empty()) source.emplace(dataPath, FileMode::Open);
      FileStream out(temp, FileMode::Create);
      out.SetWriteBehind(8 << 20);
      BinaryWriter writer(out);
      writer.Write(int32_t(packed.size() + kept.size()));
      for (const auto& file : packed) file->Serialize(writer);
      for (const auto& file : kept) file->Serialize(writer);
      for (const auto& file : packed) {
        WriteFile(Paths::Join(dir, file->name), writer);
        Step("pack");
      }
      for (const auto& file : kept) {
        source->Seek(file->offset, platform::io::SeekOrigin::Begin);
        WriteStream(file->len, *source, writer);
        Step("copy");
      }
      if (syncToStorage) out.Sync();
      out.Dispose();
    }

    // 3. It replaces the old one in a single step.
    Step("rename");
    if (std::rename(temp.c_str(), dataPath.c_str()) != 0) {
      const int err = errno;
      throw platform::io::IOException("cannot replace " + dataPath + " with " + temp + ": " + std::strerror(err), err);
    }
  } catch (...) {
    RemoveQuietly(temp);
    throw;
  }
  if (syncToStorage) SyncDirectory(dir);

  // 4. Only now are the packed loose files redundant.
  for (const auto& file : packed) {
    Step("delete");
    RemoveQuietly(Paths::Join(dir, file->name));
  }
}

}  // namespace Tessel
