// The packer's patch step: byte-level patches from earlier releases to a packed one, and the
// patch list "ver.patches" beside its "ver" (docs/patches.md).
//
//   auto written = Tessel::WritePatches("out/new", {"releases/6", "releases/5"}, &key);
//
// For every file of dir/"ver" (the data file "res" aside) whose content differs from the file of
// the same name in an earlier release's folder, a patch is made against that earlier file (zstd
// "patch from": long-distance matching, a window holding both files) and kept only when it is
// clearly smaller than the whole file (kMaxShare of it at most, and kMinSaving bytes less).
// Kept patches are written as dir/patches/<source hash>-<result hash>.patch and listed, sorted by
// name and source, in dir/"ver.patches"; with a key the list is signed (its entries carry the
// SHA-256 of every patch, source and result). No kept patch: no list is written. The same input
// gives the same bytes. Files are patched on several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vestra/tools/packer/Signing.h"

namespace Tessel {

struct PatchStep {
  std::string name;     // the file, as in "ver"
  std::string from;     // the earlier release's folder
  int64_t sourceLen = 0;
  int64_t len = 0;
  int64_t patchLen = 0;  // 0 when no patch could be made
  std::string patch;     // its path below the output; empty when not kept
  // With an assembly key, for a bundle holding the script assembly: the patch over the decrypted
  // assembly, when it was kept (smaller than the plain one); players with the key take it.
  int64_t scriptsPatchLen = 0;
  std::string scriptsPatch;
  std::string why;       // why it was not kept
};

struct PatchesWritten {
  std::vector<PatchStep> files;  // every changed file and earlier release, in list order
  int64_t listBytes = 0;         // of "ver.patches"; 0 when none was written
  bool listSigned = false;
};

// A patch is kept when it is at most this share of the whole file and saves kMinSaving bytes.
inline constexpr double kMaxPatchShare = 0.75;
inline constexpr int64_t kMinPatchSaving = 1024;

// The zstd level of a patch for a file of `len` bytes when none is given: 19 up to 256 KiB (small
// files, where the level shows in their texts' literals), 3 above (long-distance matching finds
// the moved bytes of a large file at any level; a 3 MiB bundle takes 6 ms at 3 and 400 ms at 19
// for a patch 0.4% smaller).
int PatchLevelFor(int64_t len);

// Throws std::runtime_error naming what fails (a folder without a readable "ver", a write).
// level 0: PatchLevelFor each file. `assemblyKey` (the script assembly's key, as build-scripts
// takes it): for a bundle that holds the script assembly in both versions, also a patch taken
// over the decrypted assembly (PatchEntry::kScriptAssemblyDecrypted), kept when it is smaller than
// the plain one; the plain one stays listed for players without the key.
PatchesWritten WritePatches(const std::string& dir, const std::vector<std::string>& fromDirs,
                            const SigningKey* key = nullptr, int level = 0, const std::string& assemblyKey = {});

}  // namespace Tessel
