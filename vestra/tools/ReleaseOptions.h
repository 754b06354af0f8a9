// The option tables of `vestra promote` and `vestra rollback` (Releases.h), kept out of main.cpp.
#pragma once

#include <CLI/CLI.hpp>

namespace vestra::tools {

// Adds the commands to the command line; their options live in this file until the parse.
void AddReleaseCommands(CLI::App& app);
// After the parse: runs the one chosen and returns its exit code, or -1 when neither was.
int RunReleaseCommand(const CLI::App& app);

}  // namespace vestra::tools
