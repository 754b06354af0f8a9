// The framework's console log. Every line carries a fixed prefix that marks it as the
// framework's own; warnings and errors are coloured with the console's rich-text tags, which
// are written raw:
//
//   Log::Print(x)         "[Vestra] " + text of x                                   (message)
//   Log::PrintWarning(x)  "<color=#ffa673>[Vestra Warnning]</color> " + text of x    (warning)
//   Log::PrintError(x)    "<color=#db4259>[Vestra Error]</color> " + text of x       (error)
//
// No filtering, no state: one call writes exactly one console entry, from any thread.
// The text of a value is TextOf (services/TextOf.h); a call with no argument writes the prefix.
#pragma once

#include <string_view>

#include "vestra/platform/engine/Console.h"
#include "vestra/services/TextOf.h"

namespace Vestra::Core {

class Log {
 public:
  static constexpr std::string_view PrintPrefix = "[Vestra] ";
  static constexpr std::string_view WarningPrefix = "<color=#ffa673>[Vestra Warnning]</color> ";
  static constexpr std::string_view ErrorPrefix = "<color=#db4259>[Vestra Error]</color> ";

  Log() = default;

  static void Print() { Write(platform::engine::LogLevel::Message, PrintPrefix, {}); }
  static void PrintWarning() { Write(platform::engine::LogLevel::Warning, WarningPrefix, {}); }
  static void PrintError() { Write(platform::engine::LogLevel::Error, ErrorPrefix, {}); }

  template <class T>
  static void Print(const T& message) {
    Write(platform::engine::LogLevel::Message, PrintPrefix, TextOf(message));
  }
  template <class T>
  static void PrintWarning(const T& message) {
    Write(platform::engine::LogLevel::Warning, WarningPrefix, TextOf(message));
  }
  template <class T>
  static void PrintError(const T& message) {
    Write(platform::engine::LogLevel::Error, ErrorPrefix, TextOf(message));
  }

 private:
  static void Write(platform::engine::LogLevel level, std::string_view prefix, std::string_view text);
};

}  // namespace Vestra::Core
