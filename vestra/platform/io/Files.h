// Questions about files on disk, answered without throwing.
#pragma once

#include <cstdint>
#include <string>

namespace platform::io {

// The length of the regular file at `path`; -1 when there is none (missing, a directory, ...).
int64_t FileLength(const std::string& path);
// True when a regular file exists at `path` (a directory is not a file).
inline bool IsFile(const std::string& path) { return FileLength(path) >= 0; }

}  // namespace platform::io
