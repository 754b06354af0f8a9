#include <gtest/gtest.h>

#include "tests/managed/ManagedTestSupport.h"
#include "vestra/launcher/HotUpdateLoadedHelper.h"
#include "vestra/platform/engine/Console.h"

using platform::engine::ConsoleCapture;
using platform::engine::LogEntry;
using platform::engine::LogLevel;

namespace {
// The one-object log forms called from a script carry the separator and the script's trace
// (tests/binding/RedirectionsTest.cpp checks them); here: the text before them, and that they
// are there.
std::vector<LogEntry> WithoutTraces(std::vector<LogEntry> entries, const std::vector<bool>& traced) {
  const std::string separator = "\n\n==========Klarex StackTrace==========\n";
  // Stops at the shorter list; a wrong number of entries is left to the caller's comparison.
  for (size_t i = 0; i < entries.size() && i < traced.size(); ++i) {
    size_t at = entries[i].text.find(separator);
    // Checked both ways: a trace that is missing and one that should not be there both fail.
    EXPECT_EQ(at != std::string::npos, traced[i]) << entries[i].text;
    if (at != std::string::npos) entries[i].text.resize(at);
  }
  return entries;
}
}  // namespace

TEST(ManagedLog, ScriptsWriteTheFrameworkLogAndTheConsole) {
  auto domain = managed_test::LoadFixture("Logging");
  ConsoleCapture capture;
  domain->Invoke("HotUpdateScripts.Program", "SetupGame", nullptr);
  std::vector<LogEntry> expected{
      {LogLevel::Message, "[Vestra] hello"},
      {LogLevel::Warning, "<color=#ffa673>[Vestra Warnning]</color> careful"},
      {LogLevel::Error, "<color=#db4259>[Vestra Error]</color> 42"},
      {LogLevel::Message, "[Vestra] "},
      {LogLevel::Message, "[Vestra] "},
      {LogLevel::Message, "[Vestra] True"},
      {LogLevel::Message, "[Vestra] 中文 текст"},
  };
  // The flags go by position; the fourth call is the one in this group that logs without a trace.
  EXPECT_EQ(WithoutTraces(capture.Entries(), {true, true, true, false, true, true, true}), expected);

  capture.Clear();
  domain->Invoke("HotUpdateScripts.Program", "RunGame", nullptr);
  auto entries = WithoutTraces(capture.Entries(), {true, true, true, false, false});
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0], (LogEntry{LogLevel::Message, "plain"}));
  EXPECT_EQ(entries[1], (LogEntry{LogLevel::Warning, "<color=orange>tagged</color>"}));
  EXPECT_EQ(entries[2], (LogEntry{LogLevel::Error, "bad"}));
  EXPECT_EQ(entries[3].level, LogLevel::Exception);
  // Only the start is fixed, because the stack that follows depends on the build; the next check
  // asks just that it names the source file.
  EXPECT_EQ(entries[3].text.rfind("System.InvalidOperationException: oops\n", 0), 0u) << entries[3].text;
  EXPECT_NE(entries[3].text.find("Logging.cs:"), std::string::npos) << entries[3].text;
  EXPECT_EQ(entries[4], (LogEntry{LogLevel::Message, HotUpdateLoadedHelper::Message})) << "the launcher's hook";
}
