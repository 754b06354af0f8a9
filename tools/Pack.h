// vestra pack: builds the bundles, the manifest and (with --version) the version list and the
// virtual disk from a folder of resources (docs/packing.md).
#pragma once

#include <string>

namespace vestra::tools {

struct PackCommand {
  std::string folder;
  std::string output;
  int version = -1;  // >= 0: also write "ver" and "res"
  bool compress = true;
};

// Prints what was written; returns the process exit code (1 with the reason on failure).
int RunPack(const PackCommand& command);

}  // namespace vestra::tools
