// vestra pack: builds the bundles, the manifest and (with --version) the version list and the
// virtual disk from a folder of resources (docs/packing.md).
//
// The output is written into a temporary folder beside it and then moved into place whole (the
// two folders trade places in one step), so a server that serves the output sees the old
// version or the new one, never a mix. What the old output held that this pack does not write:
// bundles, "ver" and "res" of an earlier pack are removed (a line each); other files are kept,
// unless --clean removes them too.
#pragma once

#include <string>

namespace vestra::tools {

struct PackCommand {
  std::string folder;
  std::string output;
  int version = -1;  // >= 0: also write "ver" and "res"
  bool compress = true;
  bool clean = false;  // remove every file of the old output that this pack does not write
  bool json = false;   // one JSON document on standard output instead of the lines
};

// Prints what was written; returns the process exit code (1 with the reason on failure, 2 for a
// negative version).
int RunPack(const PackCommand& command);

}  // namespace vestra::tools
