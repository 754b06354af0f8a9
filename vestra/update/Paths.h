// Path text helpers of the resource update. Paths use '/' on every platform.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Tessel::Paths {

// Everything before the last '/': "a/b/ver" -> "a/b", "/ver" -> "/", "ver" -> "." (the current
// directory, so that dir + "/" + name never turns into an absolute path).
std::string DirectoryOf(std::string_view path);
// Everything after the last '/': "a/b/x.bundle" -> "x.bundle".
std::string_view FileNameOf(std::string_view path);
// dir + "/" + name.
std::string Join(std::string_view dir, std::string_view name);
// True when a regular file exists at path (a directory is not a file).
bool IsFile(const std::string& path);
// The length of the regular file at path; -1 when there is none.
int64_t FileLength(const std::string& path);
// FileLength of dir + "/" + name for every name, in order. Reads each directory the names sit in
// once and measures only the names found there, so a list of thousands of names whose files are
// in the disk costs one directory read, not thousands of failing lookups; names spread over many
// directories are looked up one by one (relative to dir, from a few threads at once).
std::vector<int64_t> FileLengths(const std::string& dir, const std::vector<std::string>& names);
// The same for the `count` names nameOf(0), ..., nameOf(count - 1), for callers whose names sit in
// their records (no copy of a list of thousands of names).
std::vector<int64_t> FileLengths(const std::string& dir, size_t count,
                                 const std::function<const std::string&(size_t)>& nameOf);

}  // namespace Tessel::Paths
