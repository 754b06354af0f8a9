#include "vestra/update/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "vestra/platform/io/Files.h"
#include "vestra/platform/threads/ThreadPool.h"

namespace Tessel::Paths {

std::string DirectoryOf(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string_view FileNameOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string Join(std::string_view dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir).append("/").append(name);
  return out;
}

bool IsFile(const std::string& path) { return platform::io::IsFile(path); }

int64_t FileLength(const std::string& path) { return platform::io::FileLength(path); }

namespace {

// Lengths by one stat per name, relative to the open directory `fd`, from a few threads.
void MeasureEach(int fd, const std::function<const std::string&(size_t)>& names, const std::vector<size_t>& which,
                 std::vector<int64_t>& lengths) {
  auto measure = [&](size_t begin, size_t end) {
    struct stat st {};
    for (size_t k = begin; k < end; ++k) {
      const size_t i = which[k];
      if (::fstatat(fd, names(i).c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) lengths[i] = int64_t(st.st_size);
    }
  };
  // Small lists are not worth a thread; larger ones are split in up to four parts, one of them
  // measured here.
  constexpr size_t kPerPart = 256;
  const size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  const size_t parts = std::min<size_t>({4, hardware, (which.size() + kPerPart - 1) / kPerPart});
  if (parts <= 1) {
    measure(0, which.size());
    return;
  }
  const size_t step = (which.size() + parts - 1) / parts;
  // A counter under a lock rather than a std::latch: the wait ends only after the last worker
  // has released the lock, so this frame (which owns both) may end then.
  std::mutex lock;
  std::condition_variable done;
  size_t waiting = parts - 1;
  auto finished = [&] {
    std::lock_guard<std::mutex> hold(lock);
    if (--waiting == 0) done.notify_one();
  };
  for (size_t part = 1; part < parts; ++part) {
    const size_t begin = std::min(which.size(), part * step), end = std::min(which.size(), begin + step);
    try {
      platform::threads::ThreadPool::Shared().Post([&, begin, end] {
        measure(begin, end);
        finished();
      });
    } catch (...) {
      measure(begin, end);  // no thread to be had: measured here
      finished();
    }
  }
  measure(0, std::min(which.size(), step));
  std::unique_lock<std::mutex> hold(lock);
  done.wait(hold, [&] { return waiting == 0; });
}

// The entries of the directory `path` relative to `fd` ("" for fd itself); false when it cannot
// be read (missing: nothing in it exists).
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

bool ListDirectory(int fd, const std::string& path, NameSet& entries) {
  const int dirFd = ::openat(fd, path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_type == DT_DIR) continue;  // a directory is never a file of the list
    entries.emplace(entry->d_name);
  }
  ::closedir(dir);
  return true;
}

}  // namespace

std::vector<int64_t> FileLengths(const std::string& dir, const std::vector<std::string>& names) {
  return FileLengths(dir, names.size(), [&names](size_t i) -> const std::string& { return names[i]; });
}

std::vector<int64_t> FileLengths(const std::string& dir, size_t count,
                                 const std::function<const std::string&(size_t)>& nameOf) {
  std::vector<int64_t> lengths(count, -1);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    for (size_t i = 0; i < count; ++i) lengths[i] = FileLength(Join(dir, nameOf(i)));
    return lengths;
  }
  // Most listed files are inside the disk and have no loose copy: the directories the names sit
  // in are read once each, and only the names found there are measured. Names spread over many
  // directories (more than one per four names) are measured one by one instead.
  std::unordered_map<std::string_view, std::vector<size_t>> byDirectory;
  for (size_t i = 0; i < count; ++i) {
    const std::string_view name = nameOf(i);
    const size_t slash = name.rfind('/');
    byDirectory[slash == std::string_view::npos ? std::string_view() : name.substr(0, slash)].push_back(i);
  }
  std::vector<size_t> measured;
  if (byDirectory.size() * 4 > count) {
    measured.resize(count);
    for (size_t i = 0; i < count; ++i) measured[i] = i;
  } else {
    NameSet entries;
    for (const auto& [directory, members] : byDirectory) {
      entries.clear();
      if (!ListDirectory(fd, std::string(directory), entries)) continue;
      for (size_t i : members) {
        const std::string_view name = nameOf(i);
        const size_t slash = name.rfind('/');
        if (entries.find(slash == std::string_view::npos ? name : name.substr(slash + 1)) != entries.end())
          measured.push_back(i);
      }
    }
  }
  MeasureEach(fd, nameOf, measured, lengths);
  ::close(fd);
  return lengths;
}

}  // namespace Tessel::Paths
