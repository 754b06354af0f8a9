// The console's echo renders rich-text tags (colours on a terminal, removed in pipes) while its
// sinks keep the exact text; the echo filter hides entries from the echo only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Event.h"
#include "vestra/platform/engine/RichText.h"

namespace {

using namespace platform::engine;

TEST(RichTextTest, StripRemovesTheEngineTagsOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"<color=#ffa673>[Vestra Warnning]</color> careful", "[Vestra Warnning] careful"},
      {"<color=orange>[Init] </color>ready", "[Init] ready"},
      {"<b>bold</b> <i>it</i> <u>u</u> <size=14>big</size>", "bold it u big"},
      {"<color=\"red\">quoted</color>", "quoted"},
      {"a < b and b > c", "a < b and b > c"},
      {"<tag>unknown</tag> stays", "<tag>unknown</tag> stays"},
      {"<color=>empty</color>", "<color=>empty"},  // no value: not a tag; the closing one is
      {"<color=nosuchcolour>x</color>", "x"},      // an unknown name is still a tag, without colour
      {"unclosed <color=red", "unclosed <color=red"},
      {"离线<b>模式</b>", "离线模式"},
  };
  for (const Case& c : cases) EXPECT_EQ(StripRichText(c.in), c.out) << c.in;
}

TEST(RichTextTest, AnsiColoursNestAndReturnToTheBase) {
  EXPECT_EQ(RichTextToAnsi("plain"), "plain");
  EXPECT_EQ(RichTextToAnsi("<color=#ff8000>hot</color> cold"),
            "\x1b[0m\x1b[38;2;255;128;0mhot\x1b[0m cold\x1b[0m");
  // Inside a warning's yellow: the tag's colour, then back to yellow.
  EXPECT_EQ(RichTextToAnsi("<color=red>x</color>y", "\x1b[33m"),
            "\x1b[33m\x1b[0m\x1b[33m\x1b[38;2;255;0;0mx\x1b[0m\x1b[33my\x1b[0m");
  EXPECT_EQ(RichTextToAnsi("<b><color=#fff>a</color>b</b>"),
            "\x1b[0m\x1b[1m\x1b[0m\x1b[1m\x1b[38;2;255;255;255ma\x1b[0m\x1b[1mb\x1b[0m\x1b[0m");
}

// Standard output into a pipe for the life of the object.
class CapturedStdout {
 public:
  CapturedStdout() {
    std::fflush(stdout);
    EXPECT_EQ(pipe(fds_), 0);
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    saved_ = dup(1);
    dup2(fds_[1], 1);
  }
  ~CapturedStdout() {
    Restore();
    close(fds_[0]);
  }
  std::string Read() {
    Restore();
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    return out;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    close(fds_[1]);
    saved_ = -1;
  }
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

TEST(ConsoleTest, EchoRendersTagsAndSinksKeepTheExactText) {
  ConsoleCapture capture(/*mute=*/false);
  const bool colour = Console::SetColor(false);
  Console::SetEchoFilter([](const LogEntry& e) { return e.text.find("hidden") == std::string::npos; });
  std::string plain;
  {
    CapturedStdout out;
    Console::LogWarning("<color=#ffa673>[Vestra Warnning]</color> careful");
    Console::Log("hidden from the echo");
    Console::SetColor(true);
    Console::LogError("<color=red>red</color>");
    Console::SetColor(false);
    plain = out.Read();
  }
  Console::SetEchoFilter(nullptr);
  Console::SetColor(colour);
  EXPECT_EQ(plain,
            "[Vestra Warnning] careful\n"
            "\x1b[31m\x1b[0m\x1b[31m\x1b[38;2;255;0;0mred\x1b[0m\x1b[31m\x1b[0m\n");
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"<color=#ffa673>[Vestra Warnning]</color> careful",
                                                       "hidden from the echo", "<color=red>red</color>"}));
}

// A shape changes what the echo writes for an entry, never what sinks see.
TEST(ConsoleTest, TheEchoShapeShortensTheEchoOnly) {
  ConsoleCapture capture(/*mute=*/false);
  const bool colour = Console::SetColor(false);
  Console::SetEchoShape([](const LogEntry& e) { return e.text.substr(0, e.text.find('\n')); });
  std::string echoed;
  {
    CapturedStdout out;
    Console::Log("<color=orange>first line</color>\nand the rest");
    Console::LogWarning("one line");
    echoed = out.Read();
  }
  Console::SetEchoShape(nullptr);
  Console::SetColor(colour);
  EXPECT_EQ(echoed, "first line\none line\n");
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"<color=orange>first line</color>\nand the rest", "one line"}));
}

TEST(ConsoleTest, NoColorTurnsTheDefaultColoursOff) {
  // Standard output of a test is no terminal, so the default is off either way; NO_COLOR only
  // ever turns colours off.
  setenv("NO_COLOR", "1", 1);
  EXPECT_FALSE(Console::ColorByDefault());
  unsetenv("NO_COLOR");
  EXPECT_EQ(Console::ColorByDefault(), isatty(1) == 1 && getenv("TERM") && std::string(getenv("TERM")) != "dumb");
}

// An engine event's handler that throws is a console exception (the callback lists' failure
// hook, which the console installs); the handlers after it still run.
TEST(ConsoleTest, AFailingEventHandlerIsLoggedAsAnExceptionAndTheOthersRun) {
  ConsoleCapture capture;
  Event<int> event;
  std::vector<int> heard;
  event.Add([&](int v) { heard.push_back(v); });
  event.Add([](int) { throw std::runtime_error("handler broke"); });
  event.Add([](int) { throw 7; });
  event.Add([&](int v) { heard.push_back(10 * v); });
  event.Invoke(2);
  EXPECT_EQ(heard, (std::vector<int>{2, 20}));
  EXPECT_EQ(capture.Lines(LogLevel::Exception), (std::vector<std::string>{"handler broke", "unknown exception"}));
}

}  // namespace
