// Packing: builds the bundle files and the manifest from a folder of resources. Build-pipeline
// code: the `vestra pack` command and the tests use it; the running game never does.
//
//   Tessel::PackResult result = Tessel::Pack("game/", "build/bundles/");
//   // build/bundles/assets_game_ui.oriel3d, ..., build/bundles/manifest.oriel3d
//   Tessel::Versions::BuildVersions("build/bundles", result.bundles, 3);   // "ver" and "res"
//
//   Tessel::Pack("game/", "build/bundles/", {.version = 3});   // the same files, in one pass
//
// Which file goes into which bundle, how dependencies are declared and what is written are the
// input rules of docs/packing.md: the optional rule file "pack.json" at the folder's root, and
// one bundle per directory for every file that no rule takes.
//
// Pack runs four phases, one file each: the rules (PackRules.cpp), the resource files
// (PackSources.cpp), the plan that puts every file into a bundle (PackPlan.cpp), and the writing
// of the bundles and the manifest (PackWrite.cpp).
//
// The files are read, checked and compressed on `threads` workers (PackPrepare.cpp), a window
// ahead of the writer, which takes them in plan order and hands each bundle made to a write
// worker: the output is the same bytes whatever the number of threads, and a failure is the one
// the first faulty file in plan order gives. Each byte is read once: the bundles are written from
// memory in pieces, and with `version` the data file "res" is written from the same memory, its
// CRC-32 and those of the bundles combined from the CRCs of the pieces (PackOutput.cpp) instead
// of read back. docs/packing.md, "How the work is shared".
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "vestra/resources/Manifest.h"

namespace Tessel {

class PackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PackOptions {
  // More dependencies by bundle name, after those of the rule file.
  std::map<std::string, std::vector<std::string>> dependencies;
  bool compress = true;
  // >= 0: also write the version list "ver" and the data file "res" of the bundles with this
  // version, the same bytes as Versions::BuildVersions of result.bundles writes.
  int32_t version = -1;
  // Workers that read and compress; 0: one for each processor this process may run on.
  int threads = 0;
};

// A file the pack wrote: its name below the output, its length and CRC-32 hash text.
struct PackedFile {
  std::string name;
  int64_t bytes = 0;
  std::string hash;
};

struct PackResult {
  Manifest manifest;
  std::vector<std::string> bundles;  // file names written below the output, manifest bundle last
  PackedFile manifestBundle;
  std::vector<PackedFile> versionFiles;  // "ver" then "res", with PackOptions::version
};

// The workers PackOptions::threads = 0 stands for: the processors this process may run on.
int DefaultPackThreads();

// Throws PackError naming the file or rule at fault.
PackResult Pack(const std::string& folder, const std::string& output, const PackOptions& options = {});

// The bundle that takes the files of a directory no rule names ('Assets/Game/UI' ->
// 'assets_game_ui.oriel3d').
std::string DirectoryBundleName(const std::string& directory);

// The name of the manifest's bundle, 'manifest.oriel3d'.
std::string ManifestBundleName();

}  // namespace Tessel
