// The renderer in Lines mode (pipes, CI), written to a pipe and read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/ui/TerminalRenderer.h"
#include "tests/support/FreshState.h"

namespace {

using namespace platform::engine;
using namespace platform::ui;

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  std::string Output() {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    return out;
  }
  SceneObject* Box(const std::string& content, Button** ok, Button** no) {
    auto* box = SceneObject::Create("Box");
    auto* canvas = box->AddComponent<Canvas>();
    canvas->modal = true;
    SceneObject::Create("Title", box)->AddComponent<Text>()->SetText("NOTICE");
    SceneObject::Create("Content", box)->AddComponent<Text>()->SetText(content);
    auto* row = SceneObject::Create("Buttons", box);
    for (auto [name, out] : {std::pair{"Retry", ok}, std::pair{"Quit", no}}) {
      auto* o = SceneObject::Create(name, row);
      *out = o->AddComponent<Button>();
      SceneObject::Create("Text", o)->AddComponent<Text>()->SetText(name);
    }
    return box;
  }
  int fds_[2];
  vestra::test::FreshState fresh_;
};

// Frames are run one at a time between changes, so the expected string shows which change each
// frame added.
TEST_F(RendererTest, LinesModePrintsEachTextOnceEachTimeItChanges) {
  auto* screen = SceneObject::Create("Screen");
  screen->AddComponent<Canvas>();
  Text* message = SceneObject::Create("Message", screen)->AddComponent<Text>();
  Text* version = SceneObject::Create("Version", screen)->AddComponent<Text>();
  // Set before the renderer exists, yet expected in the output: the first frame has to pick up
  // texts that are already on the screen. It comes after "Copying files", although that text is
  // set later.
  version->SetText("Version: -1");
  TerminalRenderer renderer({.mode = TerminalRenderer::Mode::Lines, .outputFd = fds_[1]});
  message->SetText("Copying files");
  renderer.Frame();
  // Nothing changed since the previous frame, so this one must add no line.
  renderer.Frame();
  message->SetText("Getting version information...");
  renderer.Frame();
  version->SetText("Version: 3");
  renderer.Frame();
  message->SetText("Update finished.");  // two messages within one frame: both are printed, in order
  message->SetText("Initializing...");
  renderer.Frame();
  EXPECT_EQ(Output(),
            "Copying files\nVersion: -1\nGetting version information...\nVersion: 3\nUpdate finished.\nInitializing...\n");
}

// A prompt takes two frames here: the first prints it and the second presses the button. The same
// box is shown three times with only two answers given, which covers both kinds of answer and what
// happens when the list runs out.
TEST_F(RendererTest, LinesModeAnswersPromptsFromTheAnswerList) {
  Button *ok, *no;
  SceneObject* box = Box("Failed to connect to the server.", &ok, &no);
  std::vector<std::string> answers;
  // Hiding the box ends the prompt; only then can SetActive(true) count as a new one.
  ok->onClick.Add([&] { answers.push_back("ok"), box->SetActive(false); });
  no->onClick.Add([&] { answers.push_back("no"), box->SetActive(false); });
  // "ok" presses the first button although its label is "Retry", and "2" picks the second by its
  // number.
  TerminalRenderer renderer({.mode = TerminalRenderer::Mode::Lines, .answers = {"ok", "2"}, .outputFd = fds_[1]});
  renderer.Frame();  // shown
  EXPECT_TRUE(answers.empty());
  renderer.Frame();  // answered
  EXPECT_EQ(answers, std::vector<std::string>{"ok"});
  box->SetActive(true);  // shown again: a new prompt
  renderer.Frame();
  renderer.Frame();
  box->SetActive(true);  // the last answer repeats
  renderer.Frame();
  renderer.Frame();
  EXPECT_EQ(answers, (std::vector<std::string>{"ok", "no", "no"}));
  const std::string prompt = "NOTICE: Failed to connect to the server. [1] Retry [2] Quit\n";
  // The echoed line carries the label of the pressed button, not the answer as it was given: "ok"
  // becomes "> Retry" and "2" becomes "> Quit".
  EXPECT_EQ(Output(), prompt + "> Retry\n" + prompt + "> Quit\n" + prompt + "> Quit\n");
  // Case does not matter, as the list above uses the lower-case form.
  EXPECT_TRUE(TerminalRenderer::IsValidAnswer("OK"));
  EXPECT_TRUE(TerminalRenderer::IsValidAnswer("2"));
  EXPECT_FALSE(TerminalRenderer::IsValidAnswer("maybe"));
}

// Both a tag with a value and a plain one are removed, while the words and the space between the
// tagged parts stay.
TEST_F(RendererTest, LinesModePrintsTextsWithoutTheirTags) {
  auto* screen = SceneObject::Create("Screen");
  screen->AddComponent<Canvas>();
  Text* message = SceneObject::Create("Message", screen)->AddComponent<Text>();
  TerminalRenderer renderer({.mode = TerminalRenderer::Mode::Lines, .outputFd = fds_[1]});
  message->SetText("<color=orange>Update</color> <b>finished.</b>");
  renderer.Frame();
  EXPECT_EQ(Output(), "Update finished.\n");
}

// Json mode: every line one event, parsed back here; the console arrives as events too, with its
// exact text, and nothing else reaches the output.
TEST_F(RendererTest, JsonModeWritesOneEventPerLine) {
  auto* screen = SceneObject::Create("Screen");
  screen->AddComponent<Canvas>();
  Text* message = SceneObject::Create("ProgressText", screen)->AddComponent<Text>();
  Slider* bar = SceneObject::Create("ProgressBar", screen)->AddComponent<Slider>();
  Button *ok, *no;
  // Declared outside the block because the onClick lambda captures the variable by reference.
  SceneObject* box = nullptr;
  {
    // The inner block destroys the renderer before the pipe is read, so anything it writes while
    // going away would be counted too.
    TerminalRenderer renderer({.mode = TerminalRenderer::Mode::Json, .answers = {"ok"}, .outputFd = fds_[1]});
    message->SetText("Getting version information...");
    // Progress is compared by whole percent: 0.254 and 0.2541 both give 25, so one event with 0.25
    // is expected. The step to 1.0 gives a second event, although all three values are set before
    // the same frame.
    bar->SetValue(0.254f);
    bar->SetValue(0.2541f);  // the same percent: not again
    bar->SetValue(1.0f);
    Console::LogWarning("<color=orange>careful</color>");
    renderer.Frame();
    box = Box("Failed to connect to the server.", &ok, &no);
    ok->onClick.Add([&] { box->SetActive(false); });
    renderer.Frame();  // shown
    renderer.Frame();  // answered
    renderer.Emit(R"({"event":"result","exit":0})");
  }
  std::vector<nlohmann::json> events;
  std::istringstream lines(Output());
  for (std::string line; std::getline(lines, line);) {
    // With exceptions turned off, a line that is not JSON gives a discarded value, and the
    // assertion below can then print that line.
    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(event.is_discarded()) << line;
    events.push_back(event);
  }
  // The console's event at once, the screen's at the frame, in their order.
  const std::vector<nlohmann::json> expected = {
      {{"event", "log"}, {"level", "warning"}, {"text", "<color=orange>careful</color>"}},
      {{"event", "text"}, {"object", "ProgressText"}, {"text", "Getting version information..."}},
      {{"event", "progress"}, {"object", "ProgressBar"}, {"value", 0.25}},
      {{"event", "progress"}, {"object", "ProgressBar"}, {"value", 1.0}},
      {{"event", "prompt"}, {"title", "NOTICE"}, {"text", "Failed to connect to the server."}, {"buttons", {"Retry", "Quit"}}},
      {{"event", "answer"}, {"button", "Retry"}},
      {{"event", "result"}, {"exit", 0}},
  };
  // The sizes have to match before the loop, which indexes events by the positions of expected.
  ASSERT_EQ(events.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // Progress values start as floats, so they are compared with a small tolerance. Other events
    // are compared as whole objects, so an extra or missing key fails as well.
    if (expected[i]["event"] == "progress") {
      EXPECT_EQ(events[i]["object"], expected[i]["object"]);
      EXPECT_NEAR(events[i]["value"].get<double>(), expected[i]["value"].get<double>(), 1e-6);
    } else {
      EXPECT_EQ(events[i], expected[i]) << i;
    }
  }
}

// What the command line's levels ask of the renderer: in Lines mode no texts at all (prompts
// still), or only those a filter lets through; in Json mode numbers on the progress events; in
// the terminal's log pane an entry's own shape, each of its lines a line of the pane.
TEST_F(RendererTest, TextsPromptsProgressAndThePaneFollowTheirOptions) {
  auto* screen = SceneObject::Create("Screen");
  screen->AddComponent<Canvas>();
  Text* message = SceneObject::Create("ProgressText", screen)->AddComponent<Text>();
  {
    TerminalRenderer quiet({.mode = TerminalRenderer::Mode::Lines, .outputFd = fds_[1], .showTexts = false});
    message->SetText("Downloading...1.00MB/3.00MB, Speed：1.00MB/s");
    quiet.Frame();
    Button *ok, *no;
    SceneObject* box = Box("Failed to connect to the server.", &ok, &no);
    no->onClick.Add([box] { box->SetActive(false); });
    quiet.Frame();
    quiet.Frame();
  }
  EXPECT_EQ(Output(), "NOTICE: Failed to connect to the server. [1] Retry [2] Quit\n> Quit\n");
  {
    TerminalRenderer filtered({.mode = TerminalRenderer::Mode::Lines,
                               .outputFd = fds_[1],
                               .textFilter = [](const std::string&, const std::string& text) {
                                 return !text.starts_with("Downloading...");
                               }});
    message->SetText("Downloading...2.00MB/3.00MB, Speed：1.00MB/s");
    filtered.Frame();
    message->SetText("Update finished.");
    filtered.Frame();
  }
  EXPECT_EQ(Output().find("Downloading"), std::string::npos);
  Slider* bar = SceneObject::Create("ProgressBar", screen)->AddComponent<Slider>();
  {
    TerminalRenderer json({.mode = TerminalRenderer::Mode::Json,
                           .outputFd = fds_[1],
                           .progressFields = [] {
                             return std::vector<std::pair<std::string, double>>{{"bytes", 1048576}, {"rate", 1.5}};
                           }});
    bar->SetValue(0.5f);
    json.Frame();
  }
  nlohmann::json event;
  std::istringstream lines(Output());
  for (std::string line; std::getline(lines, line);)
    if (nlohmann::json e = nlohmann::json::parse(line, nullptr, false); !e.is_discarded() && e["event"] == "progress") event = e;
  const std::string progress = event.dump();
  EXPECT_TRUE(event["bytes"].is_number_integer()) << progress;
  EXPECT_EQ(event["bytes"], 1048576);
  EXPECT_EQ(event["rate"], 1.5);

  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  {
    TerminalRenderer pane({.mode = TerminalRenderer::Mode::Terminal,
                           .inputFd = input,
                           .outputFd = fds_[1],
                           .logShape = [](const LogEntry& e) { return e.text.substr(0, e.text.find("\n\n")); }});
    Console::Log("[Vestra] a script's line\n\n==========Klarex StackTrace==========\n  at Script.Method ()");
    Console::Log("two\nlines");
    pane.Frame();
    const std::vector<std::string>& rows = pane.lastDrawing();
    std::string drawn;
    for (const std::string& row : rows) drawn += row + "\n";
    EXPECT_NE(drawn.find("\n [Vestra] a script's line"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("StackTrace"), std::string::npos) << "the shape cut the trace\n" << drawn;
    EXPECT_NE(drawn.find("\n two"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("\n lines"), std::string::npos) << "each line of an entry on a line of its own\n" << drawn;
  }
  close(input);
  Output();
}

}  // namespace
