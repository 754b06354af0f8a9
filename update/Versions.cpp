#include "update/Versions.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/engine/Console.h"
#include "platform/io/BinaryReader.h"
#include "platform/io/BinaryWriter.h"
#include "platform/io/Errors.h"
#include "platform/io/FileStream.h"
#include "services/TextOf.h"
#include "update/Paths.h"
#include "update/Utility.h"

namespace Tessel {

using platform::engine::Console;
using platform::io::BinaryReader;
using platform::io::BinaryWriter;
using platform::io::FileMode;
using platform::io::FileStream;

namespace {

struct State {
  VDisk disk;
  Versions::Map updateData;
  Versions::Map baseData;
};

// Built on the first call, so there is no dependence on the order in which static objects are
// initialised.
State& state() {
  static State s;
  return s;
}

void MakeDirectories(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) throw platform::io::IOException("cannot create the directory " + path + ": " + error.message());
}

// Passes writes on to a stream and keeps the CRC-32 and length of everything written.
class HashingWriter : public platform::io::Stream {
 public:
  explicit HashingWriter(platform::io::Stream& out) : out_(out) {}
  bool CanRead() const override { return false; }
  bool CanSeek() const override { return false; }
  bool CanWrite() const override { return true; }
  // Length and position both count from the first byte passed through here, whatever the stream
  // below already holds.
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
    // Forwarded first: if the stream below throws, the checksum and the count do not include the
    // bytes of the failed call.
    out_.Write(buffer, offset, count);
    crc_.HashCore(buffer, offset, count);
    written_ += count;
  }
  void Flush() override { out_.Flush(); }
  std::string Name() const override { return out_.Name(); }

  int64_t Written() const { return written_; }
  std::string HashText() const { return Utility::ToHash(crc_.HashFinal()); }

 private:
  // Held by reference and not owned, so the stream must outlive this writer.
  platform::io::Stream& out_;
  CRC32 crc_;
  int64_t written_ = 0;
};

}  // namespace

VDisk& Versions::Disk() { return state().disk; }
const Versions::Map& Versions::UpdateData() { return state().updateData; }
const Versions::Map& Versions::BaseData() { return state().baseData; }

void Versions::Reset() {
  State& s = state();
  s.disk = VDisk();
  s.updateData.clear();
  s.baseData.clear();
  verifyBy = VerifyBy::Hash;
}

int32_t Versions::LoadVersion(const std::string& filename) {
  if (!Paths::IsFile(filename)) return -1;
  // Opened outside the try, so a failure to open reaches the caller while a failure to read
  // becomes -1.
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
  Map& map = update ? state().updateData : state().baseData;
  map.clear();
  FileStream stream(filename, FileMode::Open);
  BinaryReader reader(stream);
  int32_t version = reader.ReadInt32();
  Console::Log("LoadVersions:" + std::to_string(version));
  int32_t count = reader.ReadInt32();
  std::vector<VFilePtr> list;
  for (int32_t i = 0; i < count; ++i) {
    auto file = std::make_shared<VFile>();
    file->Deserialize(reader);
    if (auto reason = UnsafeNameReason(file->name); !reason.empty()) {
      Console::LogError("LoadVersions " + filename + ": record " + std::to_string(i) + " \"" + file->name +
                        "\" is rejected: " + std::string(reason) +
                        "; names must be relative paths inside the list's directory. The record is skipped; "
                        "rebuild the version list.");
      continue;
    }
    list.push_back(file);
    map[file->name] = file;
    if (file->name.find('/') != std::string::npos) MakeDirectories(Paths::Join(dir, Paths::DirectoryOf(file->name)));
  }
  stream.Dispose();
  return list;
}

bool Versions::LoadDisk(const std::string& filename) { return state().disk.Load(filename); }

void Versions::UpdateDisk(const std::string& savePath, std::vector<VFilePtr>& newFiles) {
  State& s = state();
  // Kept records are chosen by name alone; Update leaves out those that newFiles replaces. With an
  // empty update map, nothing of the old disk is kept.
  std::vector<VFilePtr> kept;
  for (const auto& file : s.disk.files())
    if (s.updateData.count(file->name)) kept.push_back(file);
  s.disk.Update(savePath, newFiles, kept);
}

bool Versions::IsNew(const std::string& path, int64_t len, std::string_view hash) {
  State& s = state();
  std::string key(Paths::FileNameOf(path));
  if (key == Dataname && s.baseData.count(key)) return false;
  // The bundle loader opens a loose file before the disk, so a loose copy of another length (cut
  // short by a kill, or another version) would shadow whatever a list or the disk vouches for.
  const int64_t loose = Paths::FileLength(path);
  if (loose >= 0 && loose != len) return true;
  if (auto it = s.baseData.find(key); it != s.baseData.end()) {
    if (it->second->len == len && Utility::EqualsIgnoreCase(it->second->hash, hash)) return false;
  }
  if (s.disk.Exists()) {
    auto file = s.disk.GetFile(path, hash);
    if (file && file->len == len && Utility::EqualsIgnoreCase(file->hash, hash)) return false;
  }
  if (loose < 0) return true;
  FileStream stream(path, FileMode::Open);
  if (stream.Length() != len) return true;
  if (verifyBy != VerifyBy::Hash) return false;
  return !Utility::EqualsIgnoreCase(Utility::GetCRC32Hash(stream), hash);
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
  // Must be set before SaveTo, which finds the bundles in the directory of this name.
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
  // The list is written last, because its first record needs the length and hash of the finished
  // data file.
  FileStream stream(verPath, FileMode::Create);
  BinaryWriter writer(stream);
  writer.Write(int32_t(version));
  // One more than the bundles, for the data file's own record: three bundles give 4.
  writer.Write(int32_t(bundles.size() + 1));
  res.Serialize(writer);
  for (const auto& file : disk.files()) file->Serialize(writer);
  stream.Dispose();
}

}  // namespace Tessel
