/*
 * Decides which console entries a person sees, how much of each and in what colour, and turns byte
 * counts and seconds into readable text. ApplyOutputOptions stores the chosen verbosity, then
 * gives the console a filter and a shape built from it; the optional log file is a separate sink
 * that neither of them touches. The verbosity and the log path are process-wide variables that the
 * two Current functions read back.
 */
#include "vestra/tools/Output.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "vestra/platform/engine/RichText.h"

namespace vestra::tools {

using platform::engine::Console;
using platform::engine::LogEntry;
using platform::engine::LogLevel;

namespace {

Verbosity current = Verbosity::Normal;
std::string logFile;

// What script log calls append to their text (managed/ScriptTrace.cs).
constexpr std::string_view kTraceSeparator = "\n\n==========Klarex StackTrace==========\n";

}  // namespace

// Looks at the raw text and only at Message level, so a warning that starts with the same words is
// still shown.
bool IsDownloadTraffic(const LogEntry& entry) {
  if (entry.level != LogLevel::Message) return false;
  static constexpr std::string_view kPrefixes[] = {"Start Download", "Complete Download", "Finish Download",
                                                   "Retry Download", "OnFinished:"};
  for (std::string_view prefix : kPrefixes)
    if (entry.text.starts_with(prefix)) return true;
  return false;
}

bool IsDetail(const LogEntry& entry) {
  if (entry.level == LogLevel::Error || entry.level == LogLevel::Exception) return false;
  // Tags go first: a coloured line begins with its tag and would match none of the prefixes.
  const std::string text = platform::engine::StripRichText(entry.text);
  static constexpr std::string_view kPrefixes[] = {"[Assets]", "LoadVersions:", "[HotUpdateLoadedHelper.Init]",
                                                   "Updater: the server offers no patches"};
  for (std::string_view prefix : kPrefixes)
    if (text.starts_with(prefix)) return true;
  // The updater's notes on why it copies the packaged resources.
  return text == "本地流目录版本高于或等于网络目录版本" || text == "离线模式直接解压本地资源";
}

// The result is a view into the caller's text, which must outlive it.
std::string_view ScriptLine(std::string_view text) {
  const size_t at = text.find(kTraceSeparator);
  return at == std::string_view::npos ? text : text.substr(0, at);
}

std::function<bool(const LogEntry&)> ConsoleFilter(Verbosity verbosity) {
  switch (verbosity) {
    case Verbosity::Quiet:
      return [](const LogEntry& e) { return e.level == LogLevel::Error || e.level == LogLevel::Exception; };
    case Verbosity::Normal: return [](const LogEntry& e) { return !IsDownloadTraffic(e) && !IsDetail(e); };
    // An empty function stands for no filter.
    case Verbosity::Verbose: return {};
  }
  return {};
}

Console::Shape ConsoleShape(Verbosity verbosity) {
  if (verbosity == Verbosity::Verbose) return {};
  // Errors keep their trace: it says where they happened.
  return [](const LogEntry& e) {
    if (e.level == LogLevel::Error || e.level == LogLevel::Exception) return e.text;
    // Made a string so that both returns of the lambda have the same type.
    return std::string(ScriptLine(e.text));
  };
}

// The echo settings are applied before the log file is checked, so a bad --log still leaves
// verbosity and colour set.
std::string ApplyOutputOptions(const OutputOptions& options) {
  current = options.verbosity();
  Console::SetEchoFilter(ConsoleFilter(current));
  Console::SetEchoShape(ConsoleShape(current));
  if (options.color == "always") Console::SetColor(true);
  else if (options.color == "never") Console::SetColor(false);
  else Console::SetColor(Console::ColorByDefault());
  if (options.logFile.empty()) return {};
  namespace fs = std::filesystem;
  const fs::path path = fs::absolute(options.logFile);
  std::error_code ec;
  if (!path.parent_path().empty() && !fs::is_directory(path.parent_path(), ec))
    return "--log " + options.logFile + ": the folder " + path.parent_path().string() +
           " does not exist; create it first or pass another file";
  std::FILE* file = std::fopen(path.c_str(), "a");
  if (!file) return "--log " + options.logFile + ": cannot write it: " + std::strerror(errno);
  // Set only once the file is open: after a failed --log the path stays as it was.
  logFile = path.string();
  // Every entry, exact, for the life of the process: "Message: text" (a multi-line entry stays
  // on its lines, the next entry starts with its level).
  std::shared_ptr<std::FILE> out(file, [](std::FILE* f) { std::fclose(f); });
  Console::AddSink([out](const LogEntry& e) {
    std::fprintf(out.get(), "%s: %s\n", platform::engine::LogLevelName(e.level), e.text.c_str());
    // Flushed per entry, so a crash loses none that were already written.
    std::fflush(out.get());
  });
  return {};
}

Verbosity CurrentVerbosity() { return current; }

const std::string& CurrentLogFile() { return logFile; }

// Units step by 1024 and the unit is chosen before rounding: 2243 gives "2.19KB", and 1048575, one
// byte short of a megabyte, gives "1024.00KB".
std::string FormatSize(int64_t bytes) {
  const double b = double(bytes);
  if (bytes >= (int64_t(1) << 30)) return fmt::format("{:.2f}GB", b / double(int64_t(1) << 30));
  if (bytes >= (int64_t(1) << 20)) return fmt::format("{:.2f}MB", b / double(1 << 20));
  if (bytes >= 1024) return fmt::format("{:.2f}KB", b / 1024.0);
  return fmt::format("{}B", bytes);
}

// Rounds up, so a remaining 0.2 s reads "0:01" and not "0:00"; negative input counts as zero. 3723
// s takes the hour form: 3723 / 3600 = 1, 62 % 60 = 2, 3723 % 60 = 3, so "1:02:03".
std::string FormatDuration(double seconds) {
  const long s = long(std::ceil(std::max(0.0, seconds)));
  if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

}  // namespace vestra::tools
