// Phase 2 of Pack: the resource files of the folder, and the file helpers of every phase.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include <fmt/format.h>

#include "vestra/tools/packer/internal/Pack.h"

namespace Tessel::packer {

// Changes ASCII letters only and ignores the locale, so the bytes of UTF-8 characters stay as they
// are.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // "ui/a.png" gives "ui"; a file at the top level gives an empty string.
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtensionOf(const std::string& name) {
  size_t dot = name.rfind('.');
  // Takes the last dot and keeps it: "a.tar.GZ" gives ".gz".
  return dot == std::string::npos ? std::string() : Lower(name.substr(dot));
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  // One read of the size the file has (then on to its end, should it have grown).
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw PackError(fmt::format("cannot read {0}", path.string()));
  struct stat st {};
  std::vector<uint8_t> bytes;
  bool ok = ::fstat(fd, &st) == 0;
  // The spare byte lets the end be found without growing the buffer: a file of 100 bytes gets 101,
  // one read fills 100 and the next returns 0. It also keeps the size above zero, so doubling
  // works.
  if (ok) bytes.resize(size_t(std::max<off_t>(st.st_size, 0)) + 1);
  size_t have = 0;
  while (ok) {
    if (have == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // 0 is the end of the file, a negative result a read error.
      ok = got == 0;
      break;
    }
    have += size_t(got);
  }
  ::close(fd);
  if (!ok) throw PackError(fmt::format("cannot read {0}", path.string()));
  bytes.resize(have);
  return bytes;
}

void WriteBytes(const fs::path& target, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  fs::path temporary = target;
  temporary += ".tmp";
  {
    // The inner block closes the stream before the rename below.
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw PackError(fmt::format("cannot write {0}", temporary.string()));
  }
  fs::rename(temporary, target, ec);
  if (ec) throw PackError(fmt::format("cannot write {0}: {1}", target.string(), ec.message()));
}

std::vector<std::string> CollectSources(const fs::path& root, const fs::path& out, const std::string& folder) {
  std::error_code ec;
  std::vector<std::string> files;
  // With ec given, a listing error ends the loop instead of throwing; it is reported after it.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    // Looks at the entry itself and not at a link's target, so a link to a directory is not
    // entered.
    const fs::file_status status = it->symlink_status();
    if (!name.empty() && name[0] == '.') {
      // Skipping the entry alone would still walk into a hidden directory.
      if (fs::is_directory(status)) it.disable_recursion_pending();
      continue;
    }
    if (fs::is_directory(status)) {
      // Compares the paths as written, so out must be spelled the way the walk from root spells
      // it.
      if (p == out) it.disable_recursion_pending();  // never pack our own output
      continue;
    }
    if (!fs::is_regular_file(status)) continue;  // links and specials are not followed
    const std::string rel = p.lexically_relative(root).generic_string();  // p is root/...: no lookups
    // The rule file is matched by its whole relative path, so one of the same name in a
    // subdirectory is packed.
    if (rel == kRuleFile || ExtensionOf(name) == ".meta") continue;
    files.push_back(rel);
  }
  if (ec) throw PackError(fmt::format("cannot list {0}: {1}", folder, ec.message()));
  // Directory listings come in no fixed order; sorting makes the plan repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace Tessel::packer
