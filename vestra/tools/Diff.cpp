/*
 * Compares two version lists and tells what a player moving from one to the other would download.
 * ListChanges reads both lists, matches their records by name and, where the patch list beside the
 * target has a fitting entry, counts a patch in place of the whole file. PrintChanges renders the
 * result as JSON or text, and RunDiff joins the two and turns exceptions into an exit code.
 * ReadListTotals stands apart: it walks the raw bytes for the totals alone and returns nullopt
 * where ReadList would throw.
 */
#include "vestra/tools/Diff.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vestra/platform/io/BinaryReader.h"
#include "vestra/platform/io/FileStream.h"
#include "vestra/tools/ExitCodes.h"
#include "vestra/tools/Output.h"
#include "vestra/update/PatchList.h"
#include "vestra/update/VFile.h"
#include "vestra/update/Versions.h"

namespace vestra::tools {

namespace fs = std::filesystem;

namespace {

struct List {
  int version = -1;
  std::vector<Tessel::VFile> files;  // the data file "res" first, as the packer writes it
};

// A version list read as it is, without touching the process's lists.
List ReadList(const std::string& where) {
  std::error_code ec;
  fs::path file = where;
  if (fs::is_directory(file, ec)) file /= Tessel::Versions::Filename;
  if (!fs::is_regular_file(file, ec))
    throw std::runtime_error(where + " holds no version list \"ver\" (pass a packed output, a player's <data>/DLC, or a ver file)");
  platform::io::FileStream stream(file.string(), platform::io::FileMode::Open);
  platform::io::BinaryReader reader(stream);
  List list;
  try {
    // The layout is an int32 version, an int32 record count, then the records back to back. They
    // must be read in this order, since nothing marks where a record starts.
    list.version = reader.ReadInt32();
    const int32_t count = reader.ReadInt32();
    if (count < 0) throw std::runtime_error("a negative record count");
    for (int32_t i = 0; i < count; ++i) {
      Tessel::VFile f;
      f.Deserialize(reader);
      list.files.push_back(std::move(f));
    }
  } catch (const std::exception& e) {
    // Errors from the reader do not know the file, so they are thrown again with its name in
    // front.
    throw std::runtime_error(file.string() + " is not a version list: " + e.what());
  }
  return list;
}

}  // namespace

// Adds up what is fetched for each listed file. The patch list itself is not included;
// PrintChanges reports patchListBytes separately.
int64_t Changes::downloadBytes() const {
  int64_t sum = 0;
  for (const FileChange& c : download) sum += c.fetched();
  return sum;
}

namespace {

// The patch list beside a version list, when there is a readable one.
std::optional<Tessel::PatchList> PatchesBeside(const std::string& where) {
  std::error_code ec;
  fs::path dir = where;
  if (!fs::is_directory(dir, ec)) dir = dir.parent_path();
  const fs::path file = dir / Tessel::PatchList::Filename;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = Tessel::PatchList::Parse(bytes);
  // A patch list that cannot be parsed counts as none, so the comparison goes on with whole files.
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed).value();
}

}  // namespace

Changes ListChanges(const std::string& from, const std::string& to) {
  const List next = ReadList(to);
  Changes changes;
  changes.to = next.version;
  // The data file is left out of the totals because it holds the contents of the other files,
  // which would then count twice.
  for (const Tessel::VFile& f : next.files)
    if (f.name != Tessel::Versions::Dataname) {
      ++changes.totalFiles;
      changes.totalBytes += f.len;
    }
  // "none" is a reserved word here, not a path. A folder of that name has to be given as ./none.
  if (from == "none") {
    // Nothing installed: the data file comes whole, and holds every file.
    for (const Tessel::VFile& f : next.files)
      if (f.name == Tessel::Versions::Dataname) changes.download.push_back({f.name, f.len, "new"});
    return changes;
  }
  const List old = ReadList(from);
  changes.from = old.version;
  // The map points into old.files, which must not change while the map is in use. If a name occurs
  // twice, the later record wins.
  std::map<std::string, const Tessel::VFile*> installed;
  for (const Tessel::VFile& f : old.files) installed[f.name] = &f;
  const std::optional<Tessel::PatchList> patches = PatchesBeside(to);
  std::map<std::string, bool> listed;
  for (const Tessel::VFile& f : next.files) {
    // Recorded before the data file is skipped, so that "res" does not show up among the removed
    // files below.
    listed[f.name] = true;
    if (f.name == Tessel::Versions::Dataname) continue;
    auto it = installed.find(f.name);
    if (it == installed.end()) {
      changes.download.push_back({f.name, f.len, "new"});
    } else if (it->second->len != f.len || it->second->hash != f.hash) {
      // A patch fits one exact pair of files, so the lookup needs length and hash of both the new
      // file and the installed one. A player with any other old content gets the whole file.
      const Tessel::PatchEntry* patch =
          patches ? patches->Find(f.name, f.len, f.hash, it->second->len, it->second->hash) : nullptr;
      if (patch) {
        // Keeps the whole size next to the patch size. A 1000-byte file with a 120-byte patch is
        // printed as 120 bytes instead of 1000.
        changes.download.push_back({f.name, f.len, "patch", patch->patchLen});
        // Set only when a patch is used; otherwise the list's size is left out of the report.
        // Later patches store the same value again.
        changes.patchListBytes = int64_t(patches->Serialize().size());
      }
      else changes.download.push_back({f.name, f.len, "changed"});
    }
  }
  for (const Tessel::VFile& f : old.files)
    if (!listed.count(f.name)) changes.removed.push_back(f.name);
  return changes;
}

void PrintChanges(const Changes& c, const std::string& heading, bool json) {
  // In JSON mode the document is all that goes to stdout, without the heading, so a program can
  // parse the output directly.
  if (json) {
    nlohmann::json files = nlohmann::json::array();
    for (const FileChange& f : c.download) {
      nlohmann::json file = {{"name", f.name}, {"bytes", f.bytes}, {"change", f.change}};
      // A negative patchBytes means the file comes whole, and the field is then omitted.
      if (f.patchBytes >= 0) file["patchBytes"] = f.patchBytes;
      files.push_back(file);
    }
    const nlohmann::json doc = {{"from", c.from},
                                {"to", c.to},
                                {"download", {{"files", c.download.size()}, {"bytes", c.downloadBytes()}}},
                                {"total", {{"files", c.totalFiles}, {"bytes", c.totalBytes}}},
                                {"patchList", c.patchListBytes >= 0 ? nlohmann::json(c.patchListBytes) : nlohmann::json()},
                                {"files", files},
                                {"removed", c.removed}};
    std::printf("%s\n", doc.dump(2).c_str());
    return;
  }
  std::printf("%s\n", heading.c_str());
  size_t width = 4;
  for (const FileChange& f : c.download) width = std::max(width, f.name.size());
  for (const FileChange& f : c.download) {
    if (f.patchBytes >= 0)
      std::printf("  %-*s %10lld bytes  patch (instead of %lld)\n", int(width), f.name.c_str(),
                  static_cast<long long>(f.patchBytes), static_cast<long long>(f.bytes));
    else
      std::printf("  %-*s %10lld bytes  %s\n", int(width), f.name.c_str(), static_cast<long long>(f.bytes), f.change.c_str());
  }
  for (const std::string& name : c.removed) std::printf("  %-*s %10s        no longer listed\n", int(width), name.c_str(), "-");
  // A negative version stands for a player with nothing installed, so there is no starting version
  // to name in the summary.
  if (c.from < 0) {
    const int64_t bytes = c.downloadBytes();
    std::printf("a first start without packaged data downloads the data file \"res\" whole: %s (%lld bytes), holding "
                "%d files of version %d\n",
                FormatSize(bytes).c_str(), static_cast<long long>(bytes), c.totalFiles, c.to);
    return;
  }
  const std::string from = "version " + std::to_string(c.from);
  std::printf("a player on %s downloads %zu of %d files, %s of %s (%lld of %lld bytes), to reach version %d\n",
              from.c_str(), c.download.size(), c.totalFiles, FormatSize(c.downloadBytes()).c_str(),
              FormatSize(c.totalBytes).c_str(), static_cast<long long>(c.downloadBytes()),
              static_cast<long long>(c.totalBytes), c.to);
  if (c.patchListBytes >= 0)
    std::printf("and the patch list %s, %lld bytes\n", Tessel::PatchList::Filename, static_cast<long long>(c.patchListBytes));
}

// The totals without the records: the list's bytes are read at once and walked, as ReadList reads
// them (a length-prefixed name, an int64 length, a length-prefixed hash), with no string made; a
// list ReadList would refuse gives none. The player prints them at the end of every start.
std::optional<ListTotals> ReadListTotals(const std::string& path) {
  std::error_code ec;
  fs::path file = path;
  if (fs::is_directory(file, ec)) file /= Tessel::Versions::Filename;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  // Opened at the end, so tellg gives the file size before anything is read.
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? std::streamoff(in.tellg()) : -1;
  if (size < 0) return std::nullopt;
  std::string bytes(size_t(size), '\0');
  in.seekg(0);
  in.read(bytes.data(), size);
  // Cut to what was really read. If the file shrank in between, the walk below runs out of bytes
  // and returns nullopt.
  bytes.resize(size_t(in.gcount()));
  if (in.bad()) return std::nullopt;
  size_t at = 0;
  // Hands out the next n bytes, or null without moving when fewer remain. `at` never passes the
  // end, so the subtraction cannot wrap around.
  auto take = [&](size_t n) -> const char* {
    if (bytes.size() - at < n) return nullptr;
    const char* from = bytes.data() + at;
    at += n;
    return from;
  };
  auto integer = [&](auto& value) {
    const char* from = take(sizeof value);
    if (!from) return false;
    std::memcpy(&value, from, sizeof value);  // little-endian, as the lists are written
    return true;
  };
  // The length comes in groups of seven bits, lowest first, and a set high bit means another byte
  // follows. The bytes AC 02 give 0x2C + (2 << 7) = 44 + 256 = 300.
  auto text = [&](std::string_view& value) {
    uint64_t length = 0;
    for (int i = 0;; ++i) {
      // At most five bytes are accepted. They can carry 35 bits, which is why the sum is 64 bits
      // wide and is checked against the int32 maximum afterwards.
      const char* b = i < 5 ? take(1) : nullptr;
      if (!b) return false;
      length |= uint64_t(uint8_t(*b) & 0x7F) << (7 * i);
      if (!(uint8_t(*b) & 0x80)) break;
    }
    if (length > 0x7FFFFFFF) return false;
    const char* from = take(size_t(length));
    if (!from) return false;
    // A view into `bytes`, not a copy, so it must not outlive that buffer.
    value = std::string_view(from, size_t(length));
    return true;
  };
  ListTotals totals;
  int32_t version = 0, count = 0;
  if (!integer(version) || !integer(count) || count < 0) return std::nullopt;
  totals.version = version;
  // The count sizes no allocation. One that is too large fails at the first record that runs past
  // the end.
  for (int32_t i = 0; i < count; ++i) {
    std::string_view name, hash;
    int64_t len = 0;
    if (!text(name) || !integer(len) || !text(hash)) return std::nullopt;
    if (name != Tessel::Versions::Dataname) {
      ++totals.files;
      totals.bytes += len;
    }
  }
  return totals;
}

int RunDiff(const DiffCommand& command) {
  try {
    // The comparison is complete before anything is printed, so a list that cannot be read leaves
    // stdout empty.
    const Changes changes = ListChanges(command.from, command.to);
    PrintChanges(changes, "from " + command.from + " to " + command.to + ":", command.json);
    return kExitSuccess;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vestra diff: %s\n", e.what());
    return kExitError;
  }
}

}  // namespace vestra::tools
