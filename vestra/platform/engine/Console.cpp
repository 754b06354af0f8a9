/*
 * Fans each log entry out to registered sinks and then, if echo is on, renders it as one line on
 * standard output. All settings and sinks sit in one shared state behind a single mutex, which
 * Write holds from the first sink to the final flush, so entries reach sinks and terminal in the
 * same order. ConsoleCapture is a client of this: it registers a sink that copies entries into its
 * own list, guarded by a second lock.
 */
#include "vestra/platform/engine/Console.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "vestra/platform/callbacks/CallbackList.h"
#include "vestra/platform/engine/RichText.h"

namespace platform::engine {
namespace {

struct State {
  std::mutex lock;
  std::vector<std::pair<int, Console::Sink>> sinks;
  int next_id = 1;
  bool echo = true;
  bool colour = Console::ColorByDefault();
  Console::Filter filter;
  Console::Shape shape;
};

// Built on first use, so code that logs during static initialisation still finds a constructed
// state.
State& state() {
  static State s;
  return s;
}

// A callback that throws in one of the tree's callback lists is a console exception, like one
// that escapes an engine callback.
[[maybe_unused]] const callbacks::FailureReport kPreviousFailureReport = callbacks::SetFailureReport(&Console::LogException);

const char* colour_of(LogLevel level) {
  switch (level) {
    case LogLevel::Message: return nullptr;
    case LogLevel::Warning: return "\033[33m";
    case LogLevel::Error: return "\033[31m";
    case LogLevel::Exception: return "\033[1;31m";
  }
  return nullptr;
}

}  // namespace

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Message: return "Message";
    case LogLevel::Warning: return "Warning";
    case LogLevel::Error: return "Error";
    case LogLevel::Exception: return "Exception";
  }
  return "?";
}

// Sinks, filter and shape all run with the non-recursive lock held, so none of them may call back
// into Console.
void Console::Write(LogLevel level, std::string_view text) {
  State& s = state();
  LogEntry entry{level, std::string(text)};
  std::lock_guard<std::mutex> hold(s.lock);
  for (auto& [id, sink] : s.sinks) sink(entry);
  if (!s.echo || (s.filter && !s.filter(entry))) return;
  // Declared outside the branch because text may become a view into it and is read until the line
  // is built.
  std::string shaped;
  if (s.shape) {
    shaped = s.shape(entry);
    text = shaped;
  }
  std::string line;
  if (s.colour) {
    const char* colour = colour_of(level);
    line = RichTextToAnsi(text, colour ? colour : "");
  } else {
    line = StripRichText(text);
  }
  line += '\n';
  // The newline is already part of the line, so text and line end go out in a single write.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void Console::SetEchoShape(Shape shape) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.shape = std::move(shape);
}

bool Console::ColorByDefault() {
  const char* noColour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  return isatty(STDOUT_FILENO) == 1 && !(noColour && *noColour) && !(term && std::strcmp(term, "dumb") == 0);
}

bool Console::SetColor(bool on) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return std::exchange(s.colour, on);
}

void Console::SetEchoFilter(Filter filter) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.filter = std::move(filter);
}

int Console::AddSink(Sink sink) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // Ids only count up from 1, so removing an old id twice cannot hit a newer sink.
  int id = s.next_id++;
  s.sinks.emplace_back(id, std::move(sink));
  return id;
}

void Console::RemoveSink(int id) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  std::erase_if(s.sinks, [id](const auto& p) { return p.first == id; });
}

bool Console::SetEcho(bool on) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return std::exchange(s.echo, on);
}

ConsoleCapture::ConsoleCapture(bool mute) : mute_(mute) {
  sink_ = Console::AddSink([this](const LogEntry& e) {
    std::lock_guard<std::mutex> hold(lock_);
    entries_.push_back(e);
  });
  if (mute_) previous_echo_ = Console::SetEcho(false);
}

// RemoveSink waits for a Write in progress, so the sink cannot touch this object afterwards.
// Nested muting captures must end in reverse order: the outer saved true and the inner false, so
// the inner puts back false and the outer true.
ConsoleCapture::~ConsoleCapture() {
  Console::RemoveSink(sink_);
  if (mute_) Console::SetEcho(previous_echo_);
}

std::vector<LogEntry> ConsoleCapture::Entries() const {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_;
}

std::vector<std::string> ConsoleCapture::Lines() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.text);
  return out;
}

std::vector<std::string> ConsoleCapture::Lines(LogLevel level) const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> out;
  for (const auto& e : entries_)
    if (e.level == level) out.push_back(e.text);
  return out;
}

// An empty part matches as soon as there is one entry, but not when there are none.
bool ConsoleCapture::Contains(std::string_view part) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& e : entries_)
    if (e.text.find(part) != std::string::npos) return true;
  return false;
}

size_t ConsoleCapture::Count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_.size();
}

void ConsoleCapture::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  entries_.clear();
}

}  // namespace platform::engine
