#include "vestra/update/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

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

std::vector<int64_t> FileLengths(const std::string& dir, const std::vector<std::string>& names) {
  std::vector<int64_t> lengths(names.size(), -1);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    for (size_t i = 0; i < names.size(); ++i) lengths[i] = FileLength(Join(dir, names[i]));
    return lengths;
  }
  auto measure = [&](size_t begin, size_t end) {
    struct stat st {};
    for (size_t i = begin; i < end; ++i) {
      if (::fstatat(fd, names[i].c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) lengths[i] = int64_t(st.st_size);
    }
  };
  // Small lists are not worth a thread; larger ones are split in up to four parts, one of them
  // measured here.
  constexpr size_t kPerPart = 256;
  const size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  const size_t parts = std::min<size_t>({4, hardware, (names.size() + kPerPart - 1) / kPerPart});
  if (parts <= 1) {
    measure(0, names.size());
  } else {
    const size_t step = (names.size() + parts - 1) / parts;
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
      const size_t begin = std::min(names.size(), part * step), end = std::min(names.size(), begin + step);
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
    measure(0, std::min(names.size(), step));
    std::unique_lock<std::mutex> hold(lock);
    done.wait(hold, [&] { return waiting == 0; });
  }
  ::close(fd);
  return lengths;
}

}  // namespace Tessel::Paths
