// How much `vestra` writes and in which colours: the global -q, -v and --color options.
//
//   quiet    errors and exceptions of the console, and the commands' results
//   normal   the console without the download engine's per-file lines ("Start Download",
//            "Complete Download", "Finish Download", "Retry Download", "OnFinished"), which the
//            closing summary line of `vestra play` replaces
//   verbose  everything
//
// Colour: "auto" colours a terminal unless NO_COLOR is set; "always" and "never" force it.
// Without colour the console's rich-text tags are removed; with it they become colours. The
// console's sinks (tests, the JSON output) always see the exact text.
#pragma once

#include <functional>
#include <string>

#include "vestra/platform/engine/Console.h"

namespace vestra::tools {

enum class Verbosity { Quiet, Normal, Verbose };

struct OutputOptions {
  bool quiet = false;
  bool verbose = false;
  std::string color = "auto";  // auto, always, never
  Verbosity verbosity() const { return quiet ? Verbosity::Quiet : verbose ? Verbosity::Verbose : Verbosity::Normal; }
};

// True for the download engine's per-file console lines.
bool IsDownloadTraffic(const platform::engine::LogEntry& entry);
// Which console entries are shown at this verbosity.
std::function<bool(const platform::engine::LogEntry&)> ConsoleFilter(Verbosity verbosity);
// Sets the console's echo filter and colour for the whole process.
void ApplyOutputOptions(const OutputOptions& options);
// The verbosity ApplyOutputOptions set (Normal before).
Verbosity CurrentVerbosity();

}  // namespace vestra::tools
