#include "vestra/update/VFile.h"

namespace Tessel {

void VFile::Serialize(platform::io::BinaryWriter& writer) const {
  writer.Write(std::string_view(name));
  writer.Write(int64_t(len));
  writer.Write(std::string_view(hash));
}

void VFile::Deserialize(platform::io::BinaryReader& reader) {
  name = reader.ReadString();
  len = reader.ReadInt64();
  hash = reader.ReadString();
}

std::string_view UnsafeNameReason(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name.find('\0') != std::string_view::npos) return "the name contains a NUL byte";
  if (name.front() == '/') return "the name is an absolute path";
  if (name.find('\\') != std::string_view::npos) return "the name contains a backslash";
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return "the name contains a \"..\" component";
    start = end + 1;
  }
  return {};
}

}  // namespace Tessel
