// The exit codes of `vestra`: 0 only for success, one code per kind of failure, so that a build
// pipeline can tell what went wrong without reading the output (docs/tools.md).
#pragma once

#include <initializer_list>
#include <string>

namespace vestra::tools {

enum ExitCode : int {
  kExitSuccess = 0,
  kExitError = 1,          // bad input or environment: a missing folder, an unwritable output, a port in use
  kExitUsage = 2,          // unknown command or option, a value out of range
  kExitScriptLoad = 3,     // play --scripts: the game's scripts cannot run (no managed API, not loaded, start failed;
                           // --fail-on-script-error: an exception while the game ran)
  kExitNetwork = 4,        // the server could not be reached or kept failing, and no answer said retry
  kExitVerification = 5,   // files kept failing their checks (downloaded or local), and no answer said retry
  kExitQuit = 6,           // the player (a key or --answer) chose Quit at a failure prompt
  kExitTimeout = 7,        // play --timeout elapsed (with --scripts: or a script call outran it or the game)
  kExitInterrupted = 130,  // Ctrl-C or SIGTERM: stopped cleanly, partial downloads kept for the next start
};

// The table printed at the end of `vestra --help`; each command's help has the rows of its own
// codes (ExitCodesHelp).
inline constexpr const char* kExitCodesHelp =
    "Exit codes:\n"
    "  0    success (play: the update pass handed over; with --scripts the scripts loaded)\n"
    "  1    error: bad input or environment (the message says which)\n"
    "  2    usage: unknown command or option, or a value out of range\n"
    "  3    play --scripts: the game's scripts cannot run: the managed API is missing, the script assembly\n"
    "       did not load (wrong key, missing assembly), or its start failed; with --fail-on-script-error\n"
    "       also an exception the scripts raised while the game ran\n"
    "  4    network: the server could not be reached or kept failing, and no answer said retry\n"
    "  5    verification: files kept failing their checks, or the version list was refused (--public-key),\n"
    "       and no answer said retry\n"
    "  6    quit: Quit was chosen at a failure prompt (a key or --answer)\n"
    "  7    play --timeout elapsed; with --scripts also a script call that did not return by then or by\n"
    "       the end of --game-seconds\n"
    "  130  interrupted (Ctrl-C): stopped cleanly, partial downloads are kept and resumed next time\n";

// "Exit codes:" and the rows of `codes`, in their order, for a command's help.
inline std::string ExitCodesHelp(std::initializer_list<int> codes) {
  std::string table = "Exit codes:\n";
  const std::string all = kExitCodesHelp;
  for (int code : codes) {
    // A row starts with two spaces and its code; its continuation lines with more spaces.
    const std::string head = "  " + std::to_string(code) + std::string(code >= 100 ? 2 : code >= 10 ? 3 : 4, ' ');
    size_t at = all.find("\n" + head);
    if (at == std::string::npos) continue;
    size_t end = at + 1;
    do end = all.find('\n', end) + 1;
    while (end < all.size() && all.compare(end, 7, "       ") == 0);
    table += all.substr(at + 1, end - at - 1);
  }
  return table;
}

}  // namespace vestra::tools
