// Packing: builds the bundle files and the manifest from a folder of resources. Build-pipeline
// code: the `vestra pack` command and the tests use it; the running game never does.
//
//   Tessel::PackResult result = Tessel::Pack("game/", "build/bundles/");
//   // build/bundles/assets_game_ui.oriel3d, ..., build/bundles/manifest.oriel3d
//   Tessel::Versions::BuildVersions("build/bundles", result.bundles, 3);   // "ver" and "res"
//
// Which file goes into which bundle, how dependencies are declared and what is written are the
// input rules of docs/packing.md: the optional rule file "pack.json" at the folder's root, and
// one bundle per directory for every file that no rule takes.
//
// Pack runs four phases, one file each: the rules (PackRules.cpp), the resource files
// (PackSources.cpp), the plan that puts every file into a bundle (PackPlan.cpp), and the writing
// of the bundles and the manifest (PackWrite.cpp).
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
};

struct PackResult {
  Manifest manifest;
  std::vector<std::string> bundles;  // file names written below the output, manifest bundle last
};

// Throws PackError naming the file or rule at fault.
PackResult Pack(const std::string& folder, const std::string& output, const PackOptions& options = {});

// The bundle that takes the files of a directory no rule names ('Assets/Game/UI' ->
// 'assets_game_ui.oriel3d').
std::string DirectoryBundleName(const std::string& directory);

// The name of the manifest's bundle, 'manifest.oriel3d'.
std::string ManifestBundleName();

}  // namespace Tessel
