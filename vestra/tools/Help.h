// What `vestra` says about its own command line: usage errors (named by their command, with one
// pointer to --help, and under --json a result event), suggestions for a misspelt command, and
// the bash completion script made from the option tables themselves (docs/tools.md).
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vestra::tools {

// The command a command line runs: its first word that names one ("" when none does).
std::string CommandOf(const std::vector<CLI::App*>& commands, int argc, char** argv);
const CLI::App* CommandNamed(const std::vector<CLI::App*>& commands, const std::string& name);
// --json (or --ui json) on the command line: its errors end with a result event too.
bool WantsJson(int argc, char** argv);
// The result event of a run that ended before its command ran.
void PrintResult(const char* result, int code, const std::string& message);
// "vestra pack: <what is wrong>" and, for a usage error (2), one line that says where the options
// are; returns `code`.
int UsageError(const std::string& command, const std::string& what, bool json, int code = 2);
// Edits (insert, delete, replace, swap two neighbours) between two words.
size_t Distance(const std::string& a, const std::string& b);
// An unknown command: the commands there are, and the closest one (two edits at most, or the
// start of a name) as "Did you mean 'vestra play'?". Returns 2.
int UnknownCommand(const std::vector<CLI::App*>& commands, const std::string& word, bool json);
// The bash completion of every command and its options.
std::string BashCompletion(const CLI::App& app);

}  // namespace vestra::tools
