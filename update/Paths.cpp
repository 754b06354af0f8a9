#include "update/Paths.h"

#include "platform/io/Files.h"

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

}  // namespace Tessel::Paths
