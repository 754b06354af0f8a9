/*
 * Answers command lines that fail before a command runs, and writes the bash completion script.
 * CommandOf and WantsJson read the raw arguments, so they work even when parsing them failed.
 * UsageError and UnknownCommand print to standard error for people and, under JSON, add
 * PrintResult's event on standard output; both return the exit code for the caller to pass on. The
 * completion is built from CLI11's own tables, so a new command or option appears in it without a
 * change here.
 */
#include "vestra/tools/Help.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vestra/tools/ExitCodes.h"

namespace vestra::tools {

// The command a command line runs: its first word that names one ("" when none does).
std::string CommandOf(const std::vector<CLI::App*>& commands, int argc, char** argv) {
  // Starts at 1 to skip the program's name; words that name no command, such as options before it,
  // are passed over.
  for (int i = 1; i < argc; ++i)
    for (const CLI::App* c : commands)
      if (c->get_name() == argv[i]) return argv[i];
  return {};
}

const CLI::App* CommandNamed(const std::vector<CLI::App*>& commands, const std::string& name) {
  for (const CLI::App* c : commands)
    if (c->get_name() == name) return c;
  return nullptr;
}

// --json (or --ui json) on the command line: its errors end with a result event too.
bool WantsJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The bound on i + 1 matters for a trailing --ui: the entry after the last argument is a null
    // pointer, which strcmp must not get.
    if (a == "--json" || a == "--ui=json" || (a == "--ui" && i + 1 < argc && std::strcmp(argv[i + 1], "json") == 0)) return true;
  }
  return false;
}

// The result event of a run that ended before its command ran (docs/tools.md, "--json").
void PrintResult(const char* result, int code, const std::string& message) {
  const nlohmann::json event = {{"event", "result"}, {"result", result}, {"exit", code}, {"message", message}};
  // A message can quote an argument's raw bytes; with the replace handler, invalid UTF-8 becomes a
  // replacement character instead of making dump throw.
  std::printf("%s\n", event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  std::fflush(stdout);
}

// "vestra pack: <what is wrong>" and one line that says where the options are.
int UsageError(const std::string& command, const std::string& what, bool json, int code) {
  const std::string name = command.empty() ? "vestra" : "vestra " + command;
  std::fprintf(stderr, "%s: %s\n", name.c_str(), what.c_str());
  if (code == kExitUsage) std::fprintf(stderr, "Run with --help for the options (%s --help).\n", name.c_str());
  if (json) PrintResult(code == kExitUsage ? "usage" : "error", code, what);
  return code;
}

// Edits (insert, delete, replace, swap two neighbours) between two words.
size_t Distance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i letters of a and the first j of b. The first
  // column is pure deletion and the first row pure insertion.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two swapped neighbours cost one edit instead of two replacements: "pakc" against "pack"
      // reaches d[2][2] + 1 = 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

int UnknownCommand(const std::vector<CLI::App*>& commands, const std::string& word, bool json) {
  std::string names, closest;
  size_t best = 3;  // two edits at most, or a prefix
  for (const CLI::App* c : commands) {
    const std::string& name = c->get_name();
    names += (names.empty() ? "" : ", ") + name;
    // The start of a name counts as one edit from two letters on, so "insp" suggests "inspect"
    // although three letters are missing. The strict comparison below keeps the earlier of two
    // equally close commands.
    const size_t d = name.starts_with(word) && word.size() >= 2 ? 1 : Distance(word, name);
    if (d < best) {
      best = d;
      closest = name;
    }
  }
  std::string text = "unknown command '" + word + "'; the commands are " + names + " (vestra --help)";
  std::fprintf(stderr, "vestra: %s\n", text.c_str());
  if (!closest.empty()) {
    std::fprintf(stderr, "Did you mean 'vestra %s'?\n", closest.c_str());
    text += "; did you mean '" + closest + "'?";
  }
  if (json) PrintResult("usage", kExitUsage, text);
  return kExitUsage;
}

// The bash completion of every command and its options, from the option tables themselves.
std::string BashCompletion(const CLI::App& app) {
  std::string commands, cases, globals;
  for (const CLI::Option* o : app.get_options())
    for (const std::string& n : o->get_lnames()) globals += " --" + n;
  // The filter that accepts everything matters: without an argument, CLI11 returns just the
  // subcommands that were parsed on this command line.
  for (const CLI::App* c : app.get_subcommands([](const CLI::App*) { return true; })) {
    commands += (commands.empty() ? "" : " ") + c->get_name();
    std::string words;
    for (const CLI::Option* o : c->get_options()) {
      for (const std::string& n : o->get_lnames()) words += " --" + n;
      for (const std::string& n : o->get_fnames()) words += " --" + n;
    }
    // The words carry a leading space, which substr(1) drops; a command without options has an
    // empty text, where substr(1) would throw, hence the 0. The space before the global options
    // comes from their own text.
    cases += "    " + c->get_name() + ") opts=\"" + words.substr(words.empty() ? 0 : 1) + globals + "\" ;;\n";
  }
  return "# bash completion of vestra: eval \"$(vestra completion bash)\", or save it as\n"
         "# ~/.local/share/bash-completion/completions/vestra\n"
         "_vestra() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} command= i opts\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    case ${COMP_WORDS[i]} in " + [&] {
           // Joins the names with "|" into one case pattern, so the script finds the command the
           // way CommandOf does: the first word that names one.
           std::string alts;
           for (const CLI::App* c : app.get_subcommands([](const CLI::App*) { return true; }))
             alts += (alts.empty() ? "" : "|") + c->get_name();
           return alts;
         }() + ") command=${COMP_WORDS[i]}; break ;; esac\n"
         "  done\n"
         "  if [[ -z $command ]]; then\n"
         "    COMPREPLY=($(compgen -W \"" + commands + globals + "\" -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  case $command in\n" + cases +
         "  esac\n"
         "  if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
         "  else COMPREPLY=($(compgen -f -- \"$cur\")); fi\n"
         "}\n"
         "complete -o filenames -F _vestra vestra\n";
}

}  // namespace vestra::tools
