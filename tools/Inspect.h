// `vestra inspect FILE`: what a version list "ver", a virtual disk "res" or a bundle holds, as
// text or (--json) one JSON document. The kind is found from the content (a bundle's magic) and
// the name ("ver", "res"); --as says it when the name is another. Nothing is changed, and the
// process's own version lists and disk are not touched.
//
//   ver     version, then each record: name, length, hash text
//   res     each record: name, length, hash text, offset, and whether its bytes match the hash
//           (a damaged record is "DAMAGED"; the exit code is then 5)
//   bundle  format version, length, then each asset: name, kind, compression, sizes, CRC-32C
#pragma once

#include <string>

namespace vestra::tools {

struct InspectCommand {
  std::string file;
  std::string as;  // "", "ver", "res", "bundle"
  bool json = false;
};

// 0; 1 when the file cannot be read as that kind (the message says where it breaks); 5 when a
// disk record's bytes do not match its hash text.
int RunInspect(const InspectCommand& command);

}  // namespace vestra::tools
