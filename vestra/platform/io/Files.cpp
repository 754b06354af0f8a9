#include "vestra/platform/io/Files.h"

#include <sys/stat.h>

namespace platform::io {

int64_t FileLength(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return int64_t(st.st_size);
}

}  // namespace platform::io
