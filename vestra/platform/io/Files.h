// Questions about files on disk, answered without throwing.
#pragma once

#include <cstdint>
#include <string>

namespace platform::io {

// The length of the regular file at `path`; -1 when there is none (missing, a directory, ...).
int64_t FileLength(const std::string& path);
// True when a regular file exists at `path` (a directory is not a file).
inline bool IsFile(const std::string& path) { return FileLength(path) >= 0; }

// The directory of the running executable (/proc/self/exe, symbolic links resolved), where an
// installed program finds what it ships relative to itself; the current directory when the
// executable's path cannot be read.
std::string ExecutableDir();

}  // namespace platform::io
