// The engine console: the one log every subsystem writes to.
//
// Four levels. Entries keep their text exactly as given, rich-text tags such as
// "<color=#ffa673>" included: sinks and ConsoleCapture see that text. The echo on standard
// output renders it: with colour (a terminal, NO_COLOR unset, or SetColor(true)) the tags become
// terminal colours (RichText.h) and warnings, errors and exceptions are coloured by level;
// without colour (pipes, files, CI) the tags are removed. One line per entry.
//
// Tests assert exact lines through ConsoleCapture:
//
//   platform::engine::ConsoleCapture capture;       // collects, and keeps the terminal quiet
//   Vestra::Core::Log::Print("hello");
//   EXPECT_EQ(capture.Lines(), std::vector<std::string>{"[Vestra] hello"});
//
// Every function may be called from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::engine {

enum class LogLevel { Message, Warning, Error, Exception };

// "Message", "Warning", "Error", "Exception".
const char* LogLevelName(LogLevel level);

struct LogEntry {
  LogLevel level;
  std::string text;
  bool operator==(const LogEntry&) const = default;
};

class Console {
 public:
  static void Log(std::string_view text) { Write(LogLevel::Message, text); }
  static void LogWarning(std::string_view text) { Write(LogLevel::Warning, text); }
  static void LogError(std::string_view text) { Write(LogLevel::Error, text); }
  static void LogException(std::string_view text) { Write(LogLevel::Exception, text); }
  static void Write(LogLevel level, std::string_view text);

  // Sinks see every entry, in order, under the console's lock (a sink must not log).
  using Sink = std::function<void(const LogEntry&)>;
  static int AddSink(Sink sink);
  static void RemoveSink(int id);

  // Terminal echo (standard output) is on by default. Returns the previous setting.
  static bool SetEcho(bool on);
  // Colours in the echo; the default is ColorByDefault(). Returns the previous setting.
  static bool SetColor(bool on);
  // True when standard output is a terminal, TERM is not "dumb" and NO_COLOR is unset or empty.
  static bool ColorByDefault();
  // Entries the filter answers false for are not echoed (sinks still see them); none: all.
  using Filter = std::function<bool(const LogEntry&)>;
  static void SetEchoFilter(Filter filter);
  // The text echoed for an entry the filter lets through, instead of its own (a shorter form of
  // a long entry); sinks still see the exact text. None: the entry's text.
  using Shape = std::function<std::string(const LogEntry&)>;
  static void SetEchoShape(Shape shape);
};

// Collects every entry written while it lives. With mute (the default) the terminal echo is
// switched off for its lifetime, so test output stays readable.
class ConsoleCapture {
 public:
  explicit ConsoleCapture(bool mute = true);
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  std::vector<LogEntry> Entries() const;
  // The texts of all entries, or of those of one level.
  std::vector<std::string> Lines() const;
  std::vector<std::string> Lines(LogLevel level) const;
  // True when some entry's text contains `part`.
  bool Contains(std::string_view part) const;
  size_t Count() const;
  void Clear();

 private:
  mutable std::mutex lock_;
  std::vector<LogEntry> entries_;
  int sink_;
  bool mute_;
  bool previous_echo_ = true;
};

}  // namespace platform::engine
