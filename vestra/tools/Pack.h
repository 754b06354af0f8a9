// vestra pack: builds the bundles, the manifest and (with --version) the version list and the
// virtual disk from a folder of resources (docs/packing.md).
//
// The output is written into a temporary folder beside it and then moved into place whole (the
// two folders trade places in one step), so a server that serves the output sees the old
// version or the new one, never a mix. What the old output held that this pack does not write:
// bundles, "ver", "ver.sig" and "res" of an earlier pack are removed (a line each); other files
// are kept, unless --clean removes them too.
//
// With --sign KEYFILE (and --version) the release is also signed: "ver.sig" beside "ver" covers
// the version list and the SHA-256 of every file it lists (docs/signing.md). The output is the
// same bytes for the same input: files in a fixed order, no time stamps, fixed compression
// settings, and Ed25519 signatures that depend on the key and the message only.
#pragma once

#include <string>
#include <vector>

namespace vestra::tools {

struct PackCommand {
  std::string folder;
  std::string output;
  int version = -1;  // >= 0: also write "ver" and "res"
  bool compress = true;
  int jobs = 0;  // workers that read and compress; 0: one per processor this process may run on
  bool clean = false;  // remove every file of the old output that this pack does not write
  bool json = false;   // one JSON document on standard output instead of the lines
  std::string signKey;         // private key file: also write "ver.sig" (needs version >= 0)
  std::string passphraseFile;  // first line: the passphrase of an encrypted key file
  // Key changes (docs/signing.md, "Changing keys"): endorsement files (vestra endorse, oldest
  // first, the last endorsing the signKey) and key ids (or public key files) to revoke. With
  // either, "ver.sig" has format 2.
  std::vector<std::string> endorsements;
  std::vector<std::string> revoke;
  bool allowDowngrade = false;  // write a version at or below the one in the output (refused otherwise)
  bool dryRun = false;          // write nothing: print what players of the output would download (vestra diff)
  bool listBundles = true;      // a line per bundle written (-q: none)
  // Earlier releases' folders: also write patches from them and the patch list "ver.patches"
  // (needs version >= 0; signed with signKey when given).
  std::vector<std::string> patchFrom;
  // The script assembly's key (as build-scripts takes it): with patchFrom, also patches over the
  // decrypted assembly for players that hold the key.
  std::string assemblyKey;
  // With a channel (docs/releasing.md), `output` is the root of the served tree (the folder of
  // the players' base URL): the release is kept as output/.releases/<channel>/<platform>/<version>/
  // (never replaced: a version is published once) and served from output/<channel>/<platform>/,
  // recorded in the channel's history. Needs version above every release of the channel.
  std::string channel;
  std::string platform;
};


// Prints what was written (with -q only the result lines); returns the process exit code (1 with
// the reason on failure, also for a version at or below the one the output holds without
// allowDowngrade: players that take any list the server has would go back to it; 2 for a
// negative version or --sign without --version).
int RunPack(const PackCommand& command);

}  // namespace vestra::tools
