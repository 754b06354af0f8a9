#include "vestra/tools/Output.h"

#include <string_view>

namespace vestra::tools {

using platform::engine::Console;
using platform::engine::LogEntry;
using platform::engine::LogLevel;

namespace {

Verbosity current = Verbosity::Normal;

}  // namespace

bool IsDownloadTraffic(const LogEntry& entry) {
  if (entry.level != LogLevel::Message) return false;
  static constexpr std::string_view kPrefixes[] = {"Start Download", "Complete Download", "Finish Download",
                                                   "Retry Download", "OnFinished:"};
  for (std::string_view prefix : kPrefixes)
    if (entry.text.starts_with(prefix)) return true;
  return false;
}

std::function<bool(const LogEntry&)> ConsoleFilter(Verbosity verbosity) {
  switch (verbosity) {
    case Verbosity::Quiet:
      return [](const LogEntry& e) { return e.level == LogLevel::Error || e.level == LogLevel::Exception; };
    case Verbosity::Normal: return [](const LogEntry& e) { return !IsDownloadTraffic(e); };
    case Verbosity::Verbose: return {};
  }
  return {};
}

void ApplyOutputOptions(const OutputOptions& options) {
  current = options.verbosity();
  Console::SetEchoFilter(ConsoleFilter(current));
  if (options.color == "always") Console::SetColor(true);
  else if (options.color == "never") Console::SetColor(false);
  else Console::SetColor(Console::ColorByDefault());
}

Verbosity CurrentVerbosity() { return current; }

}  // namespace vestra::tools
