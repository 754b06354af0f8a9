// A version on trial, the last good version kept beside it, and the rollback to it.
//
// An update pass that installs a new version over an installed one keeps the installed one until
// the game reports healthy on the new one. Keeping it costs the changed files only:
//   - "ver.good" (the marker: while it exists a version is kept), with "ver.sig.good",
//     "res.loose.good" and "res.keyid.good" (copies of the installed list's signature, loose
//     records and key stamp; a missing copy means the kept version had none);
//   - "res.good/<name>": each loose file of the kept version that the new version replaces or
//     drops, moved there (a rename) before any download of the pass;
//   - the kept version's disk records stay in "res": while a version is kept the pass never folds
//     its downloads into the disk (they stay loose files, recorded in "res.loose").
// "ver.trial" says which installed "ver" is on trial and how often it started without reporting
// healthy:
//   int32 version | 32 bytes SHA-256 of that "ver" | int32 attempts | string last failure
//   | uint32 CRC-32 of every byte before it
// (the shared encoding of docs/formats-versions.md). A damaged one counts as a failed start.
// "ver.refused" lists the versions rolled back, one line each: 64 hex digits of the SHA-256 of
// the refused "ver", a tab, its version, a tab, why. The update pass never installs them again.
// "ver.rollback" is the intent of a rollback under way (the same line for the refused version).
// "ver.superseded" is a copy of the list a completed pass replaced, until the loose files only it
// names are removed (Supersede, RemoveSuperseded).
//
// Every step writes a temporary file and renames it, and every state a kill can leave is one
// Recover turns into a whole version: the kept one, or the new one.
//   - "ver.good" missing: nothing is kept; leftovers of a snapshot or a commit are removed.
//   - "ver.good" with no "ver.trial" naming the installed "ver": the pass that installs the new
//     version did not complete; the kept version is put back (Restore).
//   - "ver.trial" naming the installed "ver" with attempts >= maxAttempts: rollback: intent,
//     refusal, Restore, intent removed. A start that finds the intent finishes it.
// A commit removes "ver.good" first (the one step that makes the new version the good one), then
// the rest of the kept version.
//
// All functions take the update directory ("<writable>/DLC/", ending in '/'). Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vestra/update/VFile.h"

namespace Tessel {

class Trial {
 public:
  static constexpr const char* Filename = "ver.trial";
  static constexpr const char* RefusedFilename = "ver.refused";
  static constexpr const char* RollbackFilename = "ver.rollback";
  static constexpr const char* KeptSuffix = ".good";
  static constexpr const char* KeptDirectory = "res.good";

  // Starts without a healthy report after which the next start rolls back.
  static inline int32_t maxAttempts = 3;

  struct State {
    int32_t version = -1;
    std::string sha256;  // 64 lower-case hex digits of the "ver" on trial
    int32_t attempts = 0;
    std::string failure;  // why the last start failed, when it was seen
  };
  struct Rollback {
    int32_t version = -1;  // the refused version
    std::string sha256;
    int32_t goodVersion = -1;  // the version started instead
    std::string reason;
  };

  // The SHA-256 text of the file at path; empty when it cannot be read.
  static std::string HashOf(const std::string& path);

  // At the start of a process, before the update pass: finishes a rollback under way, puts the
  // kept version back after a pass that did not complete, and rolls a trial that failed
  // maxAttempts times back. The rollback when one happened (already logged).
  static std::optional<Rollback> Recover(const std::string& dir);
  // True while a version is kept ("ver.good" exists): the pass must not fold.
  static bool Keeping(const std::string& dir);
  // When a pass has read the server's list: keeps the installed version when the pass installs
  // another one (newHash: the SHA-256 text of the server's list). A version already kept stays
  // the kept one. Throws platform::io::IOException when that cannot be done (nothing may be
  // downloaded then).
  static void Keep(const std::string& dir, const std::string& newHash);
  // Before the pass's downloads start, while a version is kept: its loose files that newList
  // (the server's records, newHash the SHA-256 text of its list) does not have as they are go to
  // "res.good/<name>". Nothing when newList is the installed list (its own pass moved them). The
  // names moved. Throws as Keep.
  static std::vector<std::string> MoveAside(const std::string& dir, const std::vector<VFilePtr>& newList,
                                            const std::string& newHash);
  // Where the kept copy of a loose file moved aside lives.
  static std::string KeptPath(const std::string& dir, const std::string& name);
  // Drops the kept version (a pass that replaces the whole disk cannot keep it).
  static void Discard(const std::string& dir);
  // At the end of a pass that installs a new version while one is kept, before the new list
  // replaces "ver": the new version goes on trial.
  static void Begin(const std::string& dir, int32_t version, const std::string& sha256);
  // The trial of the installed "ver", if it is on one.
  static std::optional<State> Current(const std::string& dir);
  // Before the scripts run: counts a start of the version on trial (so a kill counts). True
  // when it is on trial.
  static bool CountStart(const std::string& dir);
  // Keeps why a start on trial failed (the rollback's report says it).
  static void NoteFailure(const std::string& dir, const std::string& why);
  // The game reported healthy: the version on trial becomes the good one and the kept version is
  // removed. Nothing when no version is on trial.
  static void Commit(const std::string& dir);
  // Whether the list of that SHA-256 text was rolled back before.
  static bool IsRefused(const std::string& dir, const std::string& sha256);
  // After a completed pass: partial downloads (files named by a hash text, "*.tmp", "*.part")
  // below dir that no list names are removed.
  static void Clean(const std::string& dir);

  // The list a new one replaced, kept until the files only it names are removed.
  static constexpr const char* SupersededFilename = "ver.superseded";
  // Just before a completed pass's list (newList, "ver.new") replaces "ver": a copy of the
  // installed "ver" goes to "ver.superseded" (written as a temporary file and renamed), so the
  // files that only it names can be removed once the new list is in place, by this process or,
  // after a kill, by the next completed pass. A copy left by a pass that did not finish its
  // removal is finished first. Nothing when nothing is installed or the lists are the same bytes.
  // Throws platform::io::IOException when the copy cannot be written.
  static void Supersede(const std::string& dir, const std::string& newList);
  // After a completed pass, with its list in place: each file that "ver.superseded" names and that
  // neither the installed list nor the kept version's list ("ver.good") names is removed, with
  // the directories that leaves empty; then "ver.superseded" goes. A name of the update
  // directory's own files (IsOwnFile) is never removed, whatever a list says. Nothing without
  // "ver.superseded". The names removed.
  static std::vector<std::string> RemoveSuperseded(const std::string& dir);
  // Whether a name below the update directory is one of its own files rather than a listed one:
  // its first component is "ver", "res", "repair", "channel" or "install.id", or starts with
  // "ver." or "res." (the lists, signatures, data file, records, the trial's files and the
  // temporary files of all of them, "res.good/").
  static bool IsOwnFile(std::string_view name);
};

}  // namespace Tessel
