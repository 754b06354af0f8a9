/*
 * Turns file records and the count that precedes them into bytes and back, and screens record
 * names before they are used as paths. Deserializing does not check the name, so callers pass it
 * to the name check themselves.
 */
#include "vestra/update/VFile.h"

#include "vestra/platform/io/Errors.h"

namespace Tessel {

int32_t ReadRecordCount(platform::io::BinaryReader& reader) {
  platform::io::Stream& stream = reader.BaseStream();
  // Taken before the read moves the position, so the error gives where the count starts; -1 stands
  // for a stream that cannot seek.
  const int64_t at = stream.CanSeek() ? stream.Position() : -1;
  const int32_t count = reader.ReadInt32();
  if (count < 0) {
    const std::string name = stream.Name().empty() ? "the stream" : stream.Name();
    throw platform::io::IOException(name + " is damaged: the record count at offset " + std::to_string(at) + " is " +
                                    std::to_string(count));
  }
  return count;
}

void VFile::Serialize(platform::io::BinaryWriter& writer) const {
  writer.Write(std::string_view(name));
  writer.Write(int64_t(len));
  writer.Write(std::string_view(hash));
}

// Reads in the order Serialize writes; id and offset keep their values.
void VFile::Deserialize(platform::io::BinaryReader& reader) {
  name = reader.ReadString();
  len = reader.ReadInt64();
  hash = reader.ReadString();
}

std::string_view UnsafeNameReason(std::string_view name) {
  // Must come first: front() below is undefined on an empty view.
  if (name.empty()) return "the name is empty";
  if (name.find('\0') != std::string_view::npos) return "the name contains a NUL byte";
  if (name.front() == '/') return "the name is an absolute path";
  if (name.find('\\') != std::string_view::npos) return "the name contains a backslash";
  bool plain = true;  // no empty or "." component ("a/", "./a", "a//b"): the packer writes none
  size_t start = 0;
  // The bound is inclusive so a trailing slash yields a last empty component: "a/" gives "a", then
  // "" at start 2.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view component = name.substr(start, end - start);
    if (component == "..") return "the name contains a \"..\" component";
    // Only noted, so a later ".." still decides the reason, as in "a//..".
    if (component.empty() || component == ".") plain = false;
    start = end + 1;
  }
  return plain ? std::string_view() : "the name has an empty or \".\" component";
}

}  // namespace Tessel
