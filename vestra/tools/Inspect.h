// `vestra inspect FILE`: what a version list "ver", a virtual disk "res" or a bundle holds, as
// text or (--json) one JSON document. The kind is found from the content (a bundle's magic) and
// the name ("ver", "res"); --as says it when the name is another. Nothing is changed, and the
// process's own version lists and disk are not touched.
//
//   ver     version, then each record: name, length, hash text
//   res     each record: name, length, hash text, offset, and whether its bytes match the hash
//           (a damaged record is "DAMAGED"; the exit code is then 5)
//   bundle  format version, length, then each asset: name, kind, compression, sizes, CRC-32C
//   sig     a signature "ver.sig": the key id, the signed version, the list's length and SHA-256
//           (and whether the "ver" beside it matches them), the SHA-256 of each listed file; with
//           --public-key, whether that key verifies it with the "ver" beside it (exit 5 if not)
//   patches a patch list "ver.patches" (docs/patches.md): the "ver" it belongs to (and whether
//           the one beside it is that one), each patch; with --public-key, whether the key
//           signed it (exit 5 if not)
//   keys    a chain of keys "ver.keys" (docs/signing.md, "Changing keys"): each statement it
//           keeps; with --public-key (the built-in key), the chain that key follows through it
//           (exit 5 when part of it does not verify)
#pragma once

#include <string>

namespace vestra::tools {

struct InspectCommand {
  std::string file;
  std::string as;  // "", "ver", "res", "bundle", "sig", "patches", "keys"
  bool json = false;
  std::string publicKey;  // sig: a public key file or the key's 64 hexadecimal digits
};

// 0; 1 when the file cannot be read as that kind (the message says where it breaks); 5 when a
// disk record's bytes do not match its hash text, or a signature does not verify; 2 for a
// public key that cannot be read.
int RunInspect(const InspectCommand& command);

}  // namespace vestra::tools
