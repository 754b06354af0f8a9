/*
 * Asks the operating system directly and reports through error codes, so a failed lookup comes
 * back as an ordinary return value.
 */
#include "vestra/platform/io/Files.h"

#include <sys/stat.h>

#include <filesystem>

namespace platform::io {

int64_t FileLength(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return int64_t(st.st_size);
}

std::string ExecutableDir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the current directory cannot be read either, the result is empty.
  if (ec) return std::filesystem::current_path(ec).string();
  return exe.parent_path().string();
}

}  // namespace platform::io
