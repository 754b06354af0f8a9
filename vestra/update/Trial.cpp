#include "vestra/update/Trial.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <unistd.h>
#include <fmt/format.h>

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/io/Errors.h"
#include "vestra/platform/io/FileStream.h"
#include "vestra/update/CRC32.h"
#include "vestra/update/KeyStamp.h"
#include "vestra/update/Sha256.h"
#include "vestra/update/Signature.h"
#include "vestra/update/Utility.h"
#include "vestra/update/Versions.h"

namespace Tessel {

namespace {

namespace fs = std::filesystem;
using platform::engine::Console;

std::optional<std::string> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

// Whether two files hold the same bytes (false when either cannot be read).
bool SameBytes(const std::string& a, const std::string& b) {
  std::error_code ec1, ec2;
  const auto size = fs::file_size(a, ec1);
  if (ec1 || size != fs::file_size(b, ec2) || ec2) return false;
  std::ifstream in1(a, std::ios::binary), in2(b, std::ios::binary);
  char buf1[1 << 14], buf2[1 << 14];
  while (in1 && in2) {
    in1.read(buf1, sizeof buf1);
    in2.read(buf2, sizeof buf2);
    if (in1.gcount() != in2.gcount() || std::memcmp(buf1, buf2, size_t(in1.gcount())) != 0) return false;
  }
  return in1.eof() && in2.eof();
}

// A temporary file renamed into place: a kill leaves the old file or the new one.
void WriteAtomic(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
      const int err = errno;
      std::error_code ignored;
      fs::remove(temp, ignored);
      throw platform::io::IOException("cannot write " + temp + ": " + std::strerror(err), err);
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw platform::io::IOException("cannot replace " + path + " with " + temp + ": " + std::strerror(err), err);
  }
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

void Remove(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) throw platform::io::IOException("cannot remove " + path + ": " + ec.message(), ec.value());
}

void RemoveAll(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) throw platform::io::IOException("cannot remove " + path + ": " + ec.message(), ec.value());
}

// Copies from (when it exists) into to, or removes to when from does not exist.
void Mirror(const std::string& from, const std::string& to) {
  if (auto bytes = ReadAll(from)) {
    WriteAtomic(to, *bytes);
  } else if (Exists(from)) {
    throw platform::io::IOException("cannot read " + from);
  } else {
    Remove(to);
  }
}

// The files beside "ver" that belong to an installed version (a missing one is part of it too).
const std::vector<std::string>& Companions() {
  static const std::vector<std::string> names = {VersionSignature::Filename,
                                                 std::string(Versions::Dataname) + Versions::LooseSuffix,
                                                 KeyStamp::Filename};
  return names;
}

// Records of a list ("ver": with its version first) or of loose records; empty when missing or
// damaged.
std::vector<VFile> ReadRecords(const std::string& path, bool list) {
  std::vector<VFile> records;
  if (!Exists(path)) return records;
  try {
    platform::io::FileStream stream(path, platform::io::FileMode::Open);
    platform::io::BinaryReader reader(stream);
    if (list) reader.ReadInt32();
    const int32_t count = ReadRecordCount(reader);
    for (int32_t i = 0; i < count; ++i) {
      VFile file;
      file.Deserialize(reader);
      records.push_back(std::move(file));
    }
  } catch (const std::exception& e) {
    Console::LogWarning(std::string("Trial: ") + e.what());
  }
  return records;
}

// The names of a list file: empty when it is missing, nothing when it cannot be read whole.
std::optional<std::unordered_set<std::string>> ListNames(const std::string& path) {
  std::unordered_set<std::string> names;
  if (!Exists(path)) return names;
  try {
    platform::io::FileStream stream(path, platform::io::FileMode::Open);
    platform::io::BinaryReader reader(stream);
    reader.ReadInt32();
    const int32_t count = ReadRecordCount(reader);
    names.reserve(size_t(std::clamp<int64_t>(count, 0, stream.Length() / 10)));  // a record takes 10 bytes or more
    for (int32_t i = 0; i < count; ++i) {
      VFile file;
      file.Deserialize(reader);
      names.insert(std::move(file.name));
    }
  } catch (const std::exception& e) {
    Console::LogWarning(std::string("Trial: ") + e.what());
    return std::nullopt;
  }
  return names;
}

// The record names of an intact list, as views into its bytes (read whole once): no string per
// name for 20,000 records. Nothing when the bytes are not a whole list; the caller then reads the
// file through ListNames, which says what is wrong.
std::optional<std::vector<std::string_view>> ViewNames(std::string_view bytes) {
  size_t at = 0;
  auto u32 = [&](uint32_t& v) {
    if (bytes.size() - at < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
    at += 4;
    return true;
  };
  auto text = [&](std::string_view& out) {
    uint64_t length = 0;
    for (int i = 0;; ++i) {
      if (i == 5 || at == bytes.size()) return false;
      const uint8_t b = uint8_t(bytes[at++]);
      length |= uint64_t(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) break;
    }
    if (length > 0x7FFFFFFF || bytes.size() - at < length) return false;
    out = bytes.substr(at, size_t(length));
    at += size_t(length);
    return true;
  };
  uint32_t version = 0, count = 0;
  if (!u32(version) || !u32(count) || int32_t(count) < 0) return std::nullopt;
  std::vector<std::string_view> names;
  names.reserve(std::min<size_t>(count, bytes.size() / 10));
  for (uint32_t i = 0; i < count; ++i) {
    std::string_view name, hash;
    if (!text(name) || bytes.size() - at < 8) return std::nullopt;
    at += 8;
    if (!text(hash)) return std::nullopt;
    names.push_back(name);
  }
  return names;
}

// The names of the lists at `paths` (a missing one has none), kept with the bytes they point
// into; nothing when one cannot be read.
struct ListNameViews {
  std::deque<std::string> bytes;   // one buffer per list (a deque: the views stay valid)
  std::deque<std::string> copies;  // names of a list read record by record
  std::vector<std::string_view> names;

  bool Add(const std::string& path) {
    if (!Exists(path)) return true;
    auto read = ReadAll(path);
    if (read) {
      std::string& kept = bytes.emplace_back(std::move(*read));
      if (auto views = ViewNames(kept)) {
        names.insert(names.end(), views->begin(), views->end());
        return true;
      }
    }
    auto slow = ListNames(path);
    if (!slow) return false;
    for (const std::string& name : *slow) copies.push_back(name);
    return true;
  }
  // After the last Add: views of the copies too (the vector no longer grows).
  void Seal() { names.insert(names.end(), copies.begin(), copies.end()); }
};

// Removes the files that "ver.superseded" names and none of the lists at spare name (the
// installed one, the kept one, and the one about to be installed), then "ver.superseded". A list
// that cannot be read stops it: nothing is removed then, and the copy stays for a later pass.
std::vector<std::string> RemoveSupersededFiles(const std::string& dir, const std::vector<std::string>& spare) {
  std::vector<std::string> removed;
  const std::string superseded = dir + Trial::SupersededFilename;
  if (!Exists(superseded)) return removed;
  ListNameViews spared;
  for (const std::string& list : spare) {
    if (!spared.Add(list)) {
      Console::LogWarning("Trial: " + list + " cannot be read, so the files of the list it replaced stay for now");
      return removed;
    }
  }
  spared.Seal();
  const std::unordered_set<std::string_view> needed(spared.names.begin(), spared.names.end());
  ListNameViews superseding;
  if (!superseding.Add(superseded)) superseding = {};  // unreadable: nothing to remove, the copy goes
  superseding.Seal();
  // In name order, as the lines and the result list them; each name once.
  std::vector<std::string> old;
  for (std::string_view name : superseding.names)
    if (!needed.count(name)) old.emplace_back(name);
  std::sort(old.begin(), old.end());
  old.erase(std::unique(old.begin(), old.end()), old.end());
  std::error_code ec;
  for (const std::string& name : old) {
    if (Trial::IsOwnFile(name) || !UnsafeNameReason(name).empty()) continue;  // `old` holds no needed name
    const fs::path place = fs::path(dir) / name;
    if (fs::is_regular_file(fs::symlink_status(place, ec))) {
      if (!fs::remove(place, ec) || ec) {
        Console::LogWarning("Trial: cannot remove " + place.string() + ", which no installed version names: " +
                            ec.message());
        continue;
      }
      removed.push_back(name);
    }
    // The directories the name made, once nothing is left in them (also when a kill came between
    // the file and its directory).
    for (size_t slash = name.rfind('/'); slash != std::string::npos && slash > 0; slash = name.rfind('/', slash - 1))
      if (::rmdir((dir + name.substr(0, slash)).c_str()) != 0 && errno != ENOENT) break;  // not empty
  }
  Remove(superseded);
  return removed;
}

void PutInt32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
uint32_t GetInt32(std::string_view in, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(in[at + i])) << (8 * i);
  return v;
}

std::string Encode(const Trial::State& state) {
  std::string out;
  PutInt32(out, uint32_t(state.version));
  auto digest = Sha256::Parse(state.sha256);
  Sha256::Digest bytes{};
  if (digest) bytes = *digest;
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  PutInt32(out, uint32_t(state.attempts));
  const std::string failure = state.failure.substr(0, 4000);
  size_t n = failure.size();
  do {
    uint8_t b = n & 0x7F;
    n >>= 7;
    if (n) b |= 0x80;
    out.push_back(char(b));
  } while (n);
  out += failure;
  PutInt32(out, CRC32::Compute(std::span(reinterpret_cast<const uint8_t*>(out.data()), out.size())));
  return out;
}

std::optional<Trial::State> Decode(std::string_view in) {
  if (in.size() < 4 + 32 + 4 + 1 + 4) return std::nullopt;
  const size_t body = in.size() - 4;
  if (CRC32::Compute(std::span(reinterpret_cast<const uint8_t*>(in.data()), body)) != GetInt32(in, body))
    return std::nullopt;
  Trial::State state;
  state.version = int32_t(GetInt32(in, 0));
  Sha256::Digest digest;
  std::memcpy(digest.data(), in.data() + 4, 32);
  state.sha256 = Sha256::Text(digest);
  state.attempts = int32_t(GetInt32(in, 36));
  size_t at = 40, n = 0;
  for (int shift = 0; at < body && shift < 35; shift += 7) {
    const uint8_t b = uint8_t(in[at++]);
    n |= size_t(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
  }
  if (at + n != body) return std::nullopt;
  state.failure = std::string(in.substr(at, n));
  return state;
}

std::string Path(const std::string& dir, const std::string& name) { return dir + name; }
std::string Kept(const std::string& dir, const std::string& name) { return dir + name + Trial::KeptSuffix; }
std::string KeptFile(const std::string& dir, const std::string& name) {
  return dir + Trial::KeptDirectory + "/" + name;
}

// A version's own files that never take part as loose files.
bool IsOwn(const std::string& name) { return name == Versions::Dataname || name == Versions::Filename; }

// Removes what a snapshot that never got its marker, or a commit, left.
void RemoveLeftovers(const std::string& dir) {
  Remove(Path(dir, Trial::Filename));
  for (const std::string& name : Companions()) Remove(Kept(dir, name));
  RemoveAll(dir + Trial::KeptDirectory);
}

// The kept version back in place. Every step can be done again: a kill at any point leaves a
// state this finishes. The marker "ver.good" goes once everything is in place, before the rest of
// the kept version: without it nothing tells which loose files are the kept version's.
void Restore(const std::string& dir) {
  if (!Trial::Keeping(dir)) {  // restored already: only leftovers may be there
    RemoveLeftovers(dir);
    return;
  }
  const std::string looseName = std::string(Versions::Dataname) + Versions::LooseSuffix;
  std::set<std::string> goodLoose;  // the loose files the kept version has in place
  for (const VFile& r : ReadRecords(Kept(dir, looseName), false))
    if (r.hash != Versions::Replacing) goodLoose.insert(r.name);
  std::set<std::string> names;
  for (const VFile& r : ReadRecords(Path(dir, Versions::Filename), true)) names.insert(r.name);
  for (const VFile& r : ReadRecords(Path(dir, looseName), false)) names.insert(r.name);
  for (const VFile& r : ReadRecords(Kept(dir, Versions::Filename), true)) names.insert(r.name);
  const fs::path keptDir = dir + Trial::KeptDirectory;
  std::error_code ec;
  if (fs::is_directory(keptDir, ec))
    for (auto it = fs::recursive_directory_iterator(keptDir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file()) names.insert(it->path().lexically_relative(keptDir).generic_string());
  for (const std::string& name : names) {
    if (IsOwn(name) || !UnsafeNameReason(name).empty()) continue;
    const std::string place = Path(dir, name), kept = KeptFile(dir, name);
    if (Exists(kept)) {
      fs::create_directories(fs::path(place).parent_path(), ec);
      if (std::rename(kept.c_str(), place.c_str()) != 0) {
        const int err = errno;
        throw platform::io::IOException("cannot move " + kept + " back to " + place + ": " + std::strerror(err), err);
      }
    } else if (!goodLoose.count(name)) {
      Remove(place);  // the new version's: the kept one serves this name from the disk, or has none
    }
  }
  for (const std::string& name : Companions()) Mirror(Kept(dir, name), Path(dir, name));
  Mirror(Kept(dir, Versions::Filename), Path(dir, Versions::Filename));
  Remove(dir + "ver.new");
  Remove(dir + "ver.sig.new");
  Remove(Kept(dir, Versions::Filename));
  RemoveLeftovers(dir);
}

std::string RefusalLine(const Trial::Rollback& r) {
  std::string reason = r.reason;
  for (char& c : reason)
    if (c == '\n' || c == '\t' || c == '\r') c = ' ';
  return fmt::format("{}\t{}\t{}\n", r.sha256, r.version, reason);
}

std::optional<Trial::Rollback> ParseRefusal(const std::string& line) {
  if (line.size() < 64) return std::nullopt;
  Trial::Rollback r;
  r.sha256 = line.substr(0, 64);
  if (!Sha256::Parse(r.sha256)) return std::nullopt;
  const size_t tab = line.find('\t', 65);
  if (line.size() > 65) r.version = std::atoi(line.c_str() + 65);
  if (tab != std::string::npos) r.reason = line.substr(tab + 1);
  while (!r.reason.empty() && (r.reason.back() == '\n' || r.reason.back() == '\r')) r.reason.pop_back();
  return r;
}

void Refuse(const std::string& dir, const Trial::Rollback& r) {
  if (Trial::IsRefused(dir, r.sha256)) return;
  std::string text = ReadAll(Path(dir, Trial::RefusedFilename)).value_or("");
  if (!text.empty() && text.back() != '\n') text += '\n';
  WriteAtomic(Path(dir, Trial::RefusedFilename), text + RefusalLine(r));
}

Trial::Rollback RollBack(const std::string& dir, Trial::Rollback r) {
  WriteAtomic(Path(dir, Trial::RollbackFilename), RefusalLine(r));
  Refuse(dir, r);
  Restore(dir);
  r.goodVersion = Versions::LoadVersion(Path(dir, Versions::Filename));
  Remove(Path(dir, Trial::RollbackFilename));
  Console::LogWarning(fmt::format(
      "Trial: version {} did not prove itself ({}); rolled back to the last good version {}. The list of version {} "
      "(SHA-256 {}) is refused from now on; publish a fixed release with a higher version.",
      r.version, r.reason, r.goodVersion, r.version, r.sha256.substr(0, 16)));
  return r;
}

// The trial file as read; a damaged one counts as one failed start of the installed "ver".
std::optional<Trial::State> Load(const std::string& dir) {
  const std::string path = Path(dir, Trial::Filename);
  auto bytes = ReadAll(path);
  if (!bytes) return std::nullopt;
  if (auto state = Decode(*bytes)) return state;
  Trial::State damaged;
  damaged.version = Versions::LoadVersion(Path(dir, Versions::Filename));
  damaged.sha256 = Trial::HashOf(Path(dir, Versions::Filename));
  damaged.attempts = 1;
  damaged.failure = "its trial counter " + path + " was damaged";
  Console::LogWarning("Trial: " + path + " is damaged; it counts as a failed start of version " +
                      std::to_string(damaged.version));
  WriteAtomic(path, Encode(damaged));
  return damaged;
}

}  // namespace

std::string Trial::HashOf(const std::string& path) {
  auto digest = Sha256::OfFile(path);
  return digest ? Sha256::Text(*digest) : std::string();
}

bool Trial::Keeping(const std::string& dir) { return Exists(Kept(dir, Versions::Filename)); }

std::optional<Trial::Rollback> Trial::Recover(const std::string& dir) {
  try {
    if (auto intent = ReadAll(Path(dir, RollbackFilename))) {
      if (auto r = ParseRefusal(*intent)) return RollBack(dir, *r);
      Remove(Path(dir, RollbackFilename));
    }
    if (!Keeping(dir)) {
      RemoveLeftovers(dir);
      return std::nullopt;
    }
    const std::string installed = HashOf(Path(dir, Versions::Filename));
    std::optional<State> state = Load(dir);
    if (!state || state->sha256 != installed) {
      Restore(dir);
      Console::LogWarning("Trial: the update to a new version did not complete; the installed version " +
                          std::to_string(Versions::LoadVersion(Path(dir, Versions::Filename))) + " is whole again");
      return std::nullopt;
    }
    if (state->attempts < maxAttempts) return std::nullopt;
    Rollback r;
    r.version = state->version;
    r.sha256 = state->sha256;
    r.reason = fmt::format("{} start{} without a healthy report; the last: {}", state->attempts,
                           state->attempts == 1 ? "" : "s",
                           state->failure.empty() ? "the process ended before the game reported healthy"
                                                  : state->failure);
    return RollBack(dir, r);
  } catch (const std::exception& e) {
    Console::LogError(std::string("Trial: the kept version could not be checked: ") + e.what());
    return std::nullopt;
  }
}

std::string Trial::KeptPath(const std::string& dir, const std::string& name) { return KeptFile(dir, name); }

void Trial::Keep(const std::string& dir, const std::string& newHash) {
  const std::string ver = Path(dir, Versions::Filename);
  if (!Exists(ver) || Keeping(dir)) return;  // nothing installed to go back to, or kept already
  if (HashOf(ver) == newHash) return;        // the same version
  // A directory where the loose records belong makes the pass fold into the disk (Versions.h),
  // which the kept version's records cannot survive: nothing is kept then.
  const std::string looseName = std::string(Versions::Dataname) + Versions::LooseSuffix;
  std::error_code ec;
  for (const std::string& p : {Path(dir, looseName), Path(dir, looseName + ".tmp")})
    if (fs::is_directory(fs::symlink_status(p, ec))) {
      Console::LogWarning("Trial: " + p + " is a directory, so this update folds into the disk; the installed "
                          "version cannot be kept while the new one is on trial");
      return;
    }
  RemoveLeftovers(dir);
  for (const std::string& name : Companions()) Mirror(Path(dir, name), Kept(dir, name));
  Mirror(ver, Kept(dir, Versions::Filename));  // the marker, last
}

std::vector<std::string> Trial::MoveAside(const std::string& dir, const std::vector<VFilePtr>& newList,
                                          const std::string& newHash) {
  std::vector<std::string> moved;
  if (!Keeping(dir) || HashOf(Path(dir, Versions::Filename)) == newHash) return moved;
  // The kept version's loose files that the new version does not have as they are move aside.
  const std::string looseName = std::string(Versions::Dataname) + Versions::LooseSuffix;
  std::unordered_multimap<std::string_view, const VFile*> listed;
  listed.reserve(newList.size());
  for (const VFilePtr& f : newList) listed.emplace(f->name, f.get());
  for (const VFile& r : ReadRecords(Kept(dir, looseName), false)) {
    if (r.hash == Versions::Replacing || IsOwn(r.name) || !UnsafeNameReason(r.name).empty()) continue;
    bool unchanged = false;
    for (auto [it, end] = listed.equal_range(r.name); it != end; ++it)
      if (it->second->len == r.len && Utility::EqualsIgnoreCase(it->second->hash, r.hash)) unchanged = true;
    const std::string place = Path(dir, r.name), kept = KeptFile(dir, r.name);
    if (unchanged || Exists(kept) || !Exists(place)) continue;
    std::error_code ec;
    fs::create_directories(fs::path(kept).parent_path(), ec);
    if (std::rename(place.c_str(), kept.c_str()) != 0) {
      const int err = errno;
      throw platform::io::IOException("cannot move " + place + " aside to " + kept + ": " + std::strerror(err), err);
    }
    moved.push_back(r.name);
  }
  return moved;
}

void Trial::Discard(const std::string& dir) {
  try {
    Remove(Kept(dir, Versions::Filename));
    RemoveLeftovers(dir);
  } catch (const std::exception& e) {
    Console::LogError(std::string("Trial: ") + e.what());
  }
}

void Trial::Begin(const std::string& dir, int32_t version, const std::string& sha256) {
  if (!Keeping(dir)) return;
  State state;
  state.version = version;
  state.sha256 = sha256;
  WriteAtomic(Path(dir, Filename), Encode(state));
  Console::Log(fmt::format("Trial: version {} is on trial; the last good version {} is kept until the game reports "
                           "healthy",
                           version, Versions::LoadVersion(Kept(dir, Versions::Filename))));
}

std::optional<Trial::State> Trial::Current(const std::string& dir) {
  if (!Keeping(dir)) return std::nullopt;
  try {
    auto state = Load(dir);
    if (!state || state->sha256 != HashOf(Path(dir, Versions::Filename))) return std::nullopt;
    return state;
  } catch (const std::exception& e) {
    Console::LogError(std::string("Trial: ") + e.what());
    return std::nullopt;
  }
}

bool Trial::CountStart(const std::string& dir) {
  auto state = Current(dir);
  if (!state) return false;
  ++state->attempts;
  state->failure.clear();
  try {
    WriteAtomic(Path(dir, Filename), Encode(*state));
  } catch (const std::exception& e) {
    Console::LogError(std::string("Trial: the start could not be counted: ") + e.what());
  }
  return true;
}

void Trial::NoteFailure(const std::string& dir, const std::string& why) {
  auto state = Current(dir);
  if (!state) return;
  state->failure = why;
  try {
    WriteAtomic(Path(dir, Filename), Encode(*state));
  } catch (const std::exception& e) {
    Console::LogError(std::string("Trial: ") + e.what());
  }
  Console::LogWarning(fmt::format("Trial: start {} of {} on version {} failed: {}", state->attempts, maxAttempts,
                                  state->version, why));
}

void Trial::Commit(const std::string& dir) {
  auto state = Current(dir);
  if (!state) return;
  const int32_t kept = Versions::LoadVersion(Kept(dir, Versions::Filename));
  try {
    Remove(Kept(dir, Versions::Filename));  // the new version is the good one from here on
    RemoveLeftovers(dir);
  } catch (const std::exception& e) {
    // The marker is gone: the next start removes what is left.
    Console::LogError(std::string("Trial: ") + e.what());
  }
  Console::Log(fmt::format("Trial: version {} reported healthy; it is the good version now (version {} removed)",
                           state->version, kept));
}

bool Trial::IsRefused(const std::string& dir, const std::string& sha256) {
  auto text = ReadAll(Path(dir, RefusedFilename));
  if (!text || sha256.empty()) return false;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);)
    if (auto r = ParseRefusal(line); r && Utility::EqualsIgnoreCase(r->sha256, sha256)) return true;
  return false;
}

void Trial::Clean(const std::string& dir) {
  std::error_code ec;
  const fs::path root = dir;
  const fs::path kept = dir + KeptDirectory;
  std::vector<fs::path> doomed;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path() == kept) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().filename().string();
    const bool hashText = name.size() == 8 && name.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    const bool part = name.ends_with(".part") || (name.ends_with(".tmp") && name != "ver.tmp");
    if (hashText || part) doomed.push_back(it->path());
  }
  // Most passes leave nothing behind: the lists (20,000 names each, a large game) are read only
  // when there is something to spare from removal.
  if (doomed.empty()) return;
  std::set<std::string> listed;
  for (const VFile& r : ReadRecords(Path(dir, Versions::Filename), true)) listed.insert(r.name);
  for (const VFile& r : ReadRecords(Kept(dir, Versions::Filename), true)) listed.insert(r.name);
  for (const fs::path& p : doomed) {
    if (listed.count(p.lexically_relative(root).generic_string())) continue;
    fs::remove(p, ec);
  }
}

bool Trial::IsOwnFile(std::string_view name) {
  const std::string_view first = name.substr(0, name.find('/'));
  for (std::string_view own : {"ver", "res", "repair", "channel", "install.id"})
    if (first == own) return true;
  return first.starts_with("ver.") || first.starts_with("res.");
}

void Trial::Supersede(const std::string& dir, const std::string& newList) {
  const std::string installed = Path(dir, Versions::Filename);
  // What a pass that was killed before its removal left: the new list's files stay (this pass may
  // have fetched some of them again).
  RemoveSupersededFiles(dir, {installed, Kept(dir, Versions::Filename), newList});
  if (!Exists(installed) || SameBytes(installed, newList)) return;
  auto bytes = ReadAll(installed);
  if (!bytes) throw platform::io::IOException("cannot read " + installed);
  WriteAtomic(Path(dir, SupersededFilename), *bytes);
}

std::vector<std::string> Trial::RemoveSuperseded(const std::string& dir) {
  try {
    return RemoveSupersededFiles(dir, {Path(dir, Versions::Filename), Kept(dir, Versions::Filename)});
  } catch (const std::exception& e) {
    Console::LogWarning(std::string("Trial: ") + e.what());
    return {};
  }
}

}  // namespace Tessel
