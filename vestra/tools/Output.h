// How much `vestra` writes and in which colours: the global -q, -v, --log and --color options.
//
//   quiet    errors and exceptions of the console, prompts, and the commands' results (no screen
//            texts, no progress, no tables)
//   normal   the game's own lines, the screen's messages, prompts, progress and errors; not shown:
//            the download engine's per-file lines ("Start Download", "Complete Download",
//            "Finish Download", "Retry Download", "OnFinished"), which the closing summary of
//            `vestra play` replaces; the details (IsDetail: the resource library's load lines
//            "[Assets]...", the version list's "LoadVersions:N", the internal hints); and the
//            script trace after a script's log line (ScriptLine)
//   verbose  everything, each entry whole
//
// Only where an entry is shown changes: its text never does. The console's sinks (the capture
// tests read, `--json`, the `--log FILE`) always see every entry with its exact text.
//
// Colour: "auto" colours a terminal unless NO_COLOR is set; "always" and "never" force it.
// Without colour the console's rich-text tags are removed; with it they become colours.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vestra/platform/engine/Console.h"

namespace vestra::tools {

enum class Verbosity { Quiet, Normal, Verbose };

struct OutputOptions {
  bool quiet = false;
  bool verbose = false;
  std::string color = "auto";  // auto, always, never
  std::string logFile;         // every console entry, exact, one line each ("" = none)
  Verbosity verbosity() const { return quiet ? Verbosity::Quiet : verbose ? Verbosity::Verbose : Verbosity::Normal; }
};

// True for the download engine's per-file console lines.
bool IsDownloadTraffic(const platform::engine::LogEntry& entry);
// True for the lines that only -v shows: the resource library's load lines ("[Assets]LoadBundle:
// ...", "[Assets]LoadAsset:...", its start-up line), the version list's "LoadVersions:N", and
// the internal hints of the updater and the launcher's hook.
bool IsDetail(const platform::engine::LogEntry& entry);
// A script's log line without the script trace that follows it ("\n\n==========Klarex
// StackTrace==========\n..."); other texts as they are.
std::string_view ScriptLine(std::string_view text);
// Which console entries are shown at this verbosity.
std::function<bool(const platform::engine::LogEntry&)> ConsoleFilter(Verbosity verbosity);
// How a shown entry is written at this verbosity (none: whole).
platform::engine::Console::Shape ConsoleShape(Verbosity verbosity);
// Sets the console's echo filter, shape and colour for the whole process, and opens the log
// file. "" when all is well, otherwise what is wrong with the log file.
std::string ApplyOutputOptions(const OutputOptions& options);
// The verbosity ApplyOutputOptions set (Normal before).
Verbosity CurrentVerbosity();
// The log file ApplyOutputOptions opened, as an absolute path ("" when none).
const std::string& CurrentLogFile();

// A size for people, with real decimals: "612B", "2.19KB", "3.00MB", "1.25GB".
std::string FormatSize(int64_t bytes);
// "0:07", "1:02:03".
std::string FormatDuration(double seconds);

}  // namespace vestra::tools
