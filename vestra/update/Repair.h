// Repair of local resources that fail their checks when they are loaded.
//
// A bundle read from the local update directory (a loose file, or a record of the virtual disk
// "res") whose header, table or asset bytes fail their checks (platform::assets, BundleFile.h)
// is reported here. The report is kept in the directory's file "repair", one line each
// ("<byte offset>\t<path>\t<reason>"), so it outlives the process that met the damage (the
// launcher may fail and the game end before anything else runs). The next update pass reads it
// (Damaged), downloads those files again as if they were missing, says so on the console, and
// clears the list once the pass has folded them in (Clear).
//
//   Repair::SetDirectory(savePath);                   // the updater, at start
//   for (const Repair::Entry& e : Repair::Damaged()) ...
//
// Only files below the directory are reported (built-in and packaged resources are read-only
// and not this pass's to fix). Reports may come from any thread (bundles open on workers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tessel {

class Repair {
 public:
  static constexpr const char* Filename = "repair";

  struct Entry {
    std::string path;     // the file that failed, Normalize()d
    uint64_t offset = 0;  // where the bundle starts in it (0 for a loose file)
    std::string reason;
  };

  // The one spelling of a path in the list and in every comparison with it: absolute (against the
  // current directory) and lexically normal, without a trailing "/". So a relative and an absolute
  // spelling of the same data directory record and find the same entries.
  static std::string Normalize(const std::string& path);

  // The update directory whose damage is recorded (a trailing "/" is fine); "" stops recording.
  // Also installs the report handler of the bundle layer (once).
  static void SetDirectory(const std::string& directory);
  static const std::string& directory();
  // A failed check, as the bundle layer reports it.
  static void Report(const std::string& path, uint64_t offset, const std::string& reason);
  // Everything recorded in the directory's list, oldest first, one entry per file and offset.
  static std::vector<Entry> Damaged();
  // The list is done with: removes it.
  static void Clear();
};

}  // namespace Tessel
