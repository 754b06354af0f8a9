#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>

#include "vestra/platform/engine/Console.h"
#include "vestra/services/Log.h"

using platform::engine::ConsoleCapture;
using platform::engine::LogEntry;
using platform::engine::LogLevel;
using Vestra::Core::Log;

namespace platform::engine {
// Lets gtest print a readable entry when a comparison fails. It has to sit in the namespace of
// LogEntry, because gtest finds it by argument-dependent lookup.
void PrintTo(const LogEntry& e, std::ostream* os) { *os << LogLevelName(e.level) << " \"" << e.text << "\""; }
}  // namespace platform::engine

TEST(Log, PrefixesAndLevelsAreExact) {
  ConsoleCapture capture;
  Log::Print("hello");
  Log::PrintWarning("careful");
  Log::PrintError(42);
  // No argument and an empty string give the same line, the prefix with its trailing space.
  Log::Print();
  Log::Print("");
  Log::PrintError(std::runtime_error("boom"));
  std::vector<LogEntry> expected{
      {LogLevel::Message, "[Vestra] hello"},
      {LogLevel::Warning, "<color=#ffa673>[Vestra Warnning]</color> careful"},
      {LogLevel::Error, "<color=#db4259>[Vestra Error]</color> 42"},
      {LogLevel::Message, "[Vestra] "},
      {LogLevel::Message, "[Vestra] "},
      {LogLevel::Error, "<color=#db4259>[Vestra Error]</color> std::runtime_error: boom"},
  };
  EXPECT_EQ(capture.Entries(), expected);
}

TEST(Log, TextFormsOfValues) {
  ConsoleCapture capture;
  Log::Print(true);
  Log::Print(1.5);
  Log::Print(0.1f);
  Log::Print(-7);
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"[Vestra] True", "[Vestra] 1.5", "[Vestra] 0.1",
                                                       "[Vestra] -7"}));
}

TEST(Log, MissingMessagesAndFailures) {
  ConsoleCapture capture;
  const char* missing = nullptr;
  Log::Print(missing);
  Log::Print(std::shared_ptr<int>());
  // One UTF-16 unit becomes three UTF-8 bytes in the output.
  Log::Print(u'\u4E2D');
  Log::PrintError(std::make_exception_ptr(std::out_of_range("index 3")));
  // A thrown int has no what() text, so the line falls back to a fixed wording.
  Log::PrintError(std::make_exception_ptr(7));
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{
                                 "[Vestra] ",
                                 "[Vestra] ",
                                 "[Vestra] \xE4\xB8\xAD",
                                 "<color=#db4259>[Vestra Error]</color> std::out_of_range: index 3",
                                 "<color=#db4259>[Vestra Error]</color> unknown failure",
                             }));
}
