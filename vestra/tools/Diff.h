// `vestra diff OLD NEW` and `vestra pack --dry-run`: what a player on OLD downloads to reach NEW.
//
// OLD and NEW are packed outputs (folders with a version list "ver"), a player's installed data
// folder (<data>/DLC, its "ver" is what is installed), or "ver" files themselves; OLD may be
// "none" (a first start without packaged data: the data file "res" comes whole). A file of NEW's
// list is downloaded when OLD lists no file of that name with the same length and hash text, as
// the updater decides it; OLD's files that NEW no longer lists are named too. Printed as a table,
// or with --json as one document:
//
//   {"from": 1, "to": 2, "download": {"files": 2, "bytes": 7000}, "total": {"files": 6, "bytes": 9800},
//    "files": [{"name": "...", "bytes": 6270, "change": "changed"}, ...], "removed": ["..."]}
//
// A changed file that NEW's patch list "ver.patches" offers a patch for (from OLD's content of it,
// docs/patches.md) comes as that patch: its entry says "patch" and counts the patch's bytes
// (`patchBytes` beside the whole file's `bytes` in JSON). Patches over the decrypted script
// assembly, which only a player holding the key applies, are not counted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vestra::tools {

struct DiffCommand {
  std::string from;  // OLD, or "none"
  std::string to;    // NEW
  bool json = false;
};

struct FileChange {
  std::string name;
  int64_t bytes = 0;       // the whole file
  std::string change;      // "new", "changed" or "patch"
  int64_t patchBytes = -1; // with "patch": what the player fetches instead
  // What a player fetches for it.
  int64_t fetched() const { return patchBytes >= 0 ? patchBytes : bytes; }
};

struct Changes {
  int from = -1, to = -1;  // versions (-1: none)
  std::vector<FileChange> download;
  std::vector<std::string> removed;
  int64_t patchListBytes = -1;  // NEW's "ver.patches", which a player fetches when a file comes as a patch
  int totalFiles = 0;      // NEW's files (its data file not counted)
  int64_t totalBytes = 0;
  int64_t downloadBytes() const;
};

// What a player on `from` downloads to reach `to` (folders or "ver" files, as above). Throws
// std::runtime_error naming what cannot be read.
Changes ListChanges(const std::string& from, const std::string& to);
// The table (`heading` names the two sides), or the JSON document.
void PrintChanges(const Changes& changes, const std::string& heading, bool json);

// A version list's version and what it lists besides its data file "res": files and bytes.
// Nothing when `path` (a folder or a ver file) holds no readable list.
struct ListTotals {
  int version = -1;
  int files = 0;
  int64_t bytes = 0;
};
std::optional<ListTotals> ReadListTotals(const std::string& path);

int RunDiff(const DiffCommand& command);

}  // namespace vestra::tools
