#include <gtest/gtest.h>

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/platform/ui/Elements.h"
#include "vestra/platform/ui/Screen.h"
#include "tests/support/FreshState.h"

namespace {

using namespace platform::engine;
using namespace platform::ui;

// A component whose method a button can reach by name, once SetUp has registered it.
class Counter : public Behaviour {
 public:
  int clicks = 0;
  void Count() { ++clicks; }
};

class ElementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTypes();
    TypeRegistry::Register<Counter>("Test.Counter").Method("Count", &Counter::Count);
  }

  static Button* MakeButton(SceneObject* parent, const std::string& name, const std::string& label) {
    auto* o = SceneObject::Create(name, parent);
    auto* b = o->AddComponent<Button>();
    SceneObject::Create("Text", o)->AddComponent<Text>()->SetText(label);
    return b;
  }
  vestra::test::FreshState fresh_;
};

TEST_F(ElementsTest, SliderHoldsItsValueInRange) {
  auto* s = SceneObject::Create("s")->AddComponent<Slider>();
  // Values are clamped to the range, and NAN becomes the minimum of 0. Normalising is relative to
  // the range: 15 in 10 to 20 gives (15 - 10) / (20 - 10) = 0.5.
  struct Case {
    float min, max, set, value, normalized;
  } cases[] = {{0, 1, 0.25f, 0.25f, 0.25f}, {0, 1, 2, 1, 1}, {0, 1, -1, 0, 0}, {10, 20, 15, 15, 0.5f}, {0, 1, NAN, 0, 0}};
  for (const Case& c : cases) {
    // The range is set before the value because SetValue clamps against the limits in force at
    // that moment.
    s->minValue = c.min;
    s->maxValue = c.max;
    s->SetValue(c.set);
    EXPECT_FLOAT_EQ(s->value(), c.value) << c.set;
    EXPECT_FLOAT_EQ(s->normalizedValue(), c.normalized) << c.set;
  }
}

TEST_F(ElementsTest, ButtonRunsItsHandlersThenItsStoredCall) {
  auto* counter = SceneObject::Create("c")->AddComponent<Counter>();
  Button* b = MakeButton(nullptr, "b", "Go");
  std::vector<std::string> order;
  // The handler notes the counter as it finds it. Reading 0 proves that it ran before the stored
  // call raised the counter to 1.
  b->onClick.Add([&] { order.push_back("handler " + std::to_string(counter->clicks)); });
  b->target = counter;
  b->method = "Count";
  b->Click();
  EXPECT_EQ(order, std::vector<std::string>{"handler 0"});
  EXPECT_EQ(counter->clicks, 1);
  EXPECT_EQ(b->label(), "Go");

  b->interactable = false;
  b->Click();
  // Enabled again before hiding, so that the third click is refused for the inactive object alone.
  b->interactable = true;
  b->sceneObject()->SetActive(false);
  b->Click();
  EXPECT_EQ(counter->clicks, 1) << "neither a disabled nor a hidden button answers";
}

TEST_F(ElementsTest, AStoredCallToAMissingMethodIsAnErrorLine) {
  // The capture has to exist before the click, since the failure goes to the console and is not
  // thrown.
  ConsoleCapture capture;
  auto* counter = SceneObject::Create("c")->AddComponent<Counter>();
  Button* b = MakeButton(nullptr, "b", "Go");
  b->target = counter;
  b->method = "Nope";
  b->Click();
  EXPECT_TRUE(capture.Contains("Test.Counter has no method 'Nope'"));
}

TEST_F(ElementsTest, ElementsAreRegisteredWithTheirFields) {
  for (const char* name : {"UI.Canvas", "UI.Rect", "UI.CanvasScaler", "UI.Text", "UI.Button", "UI.Slider", "UI.ScrollView"}) {
    const TypeInfo* t = TypeRegistry::Find(name);
    ASSERT_NE(t, nullptr) << name;
    EXPECT_TRUE(t->isComponent && t->factory) << name;
  }
  auto* s = SceneObject::Create("s")->AddComponent("UI.Slider");
  ASSERT_NE(s, nullptr);
  // Setting the registered field goes through the same clamping as SetValue: 2.0 succeeds but is
  // stored as 1.
  EXPECT_TRUE(s->type()->FindField("value")->set(*s, 2.0));
  EXPECT_FLOAT_EQ(static_cast<Slider*>(s)->value(), 1.0f);
}

TEST_F(ElementsTest, ScreenReadsCanvasesAndMapsKeys) {
  auto* screen = SceneObject::Create("Screen");
  screen->AddComponent<Canvas>();
  SceneObject::Create("Message", screen)->AddComponent<Text>()->SetText("Getting version information...");
  SceneObject::Create("Bar", screen)->AddComponent<Slider>()->SetValue(0.5f);
  // A text without content produces no line, so the drawing below has three lines for the four
  // children.
  SceneObject::Create("Empty", screen)->AddComponent<Text>();
  auto* row = SceneObject::Create("Buttons", screen);
  Button* help = MakeButton(row, "Help", "Support chat");
  // A button with its own hotkey takes no number, so Clear, the second in the row, is still [1].
  help->hotkey = "h";
  Button* clear = MakeButton(row, "Clear", "Clear data");

  Screen s = Screen::Capture();
  ASSERT_EQ(s.canvases.size(), 1u);
  EXPECT_EQ(s.Render(60), (std::vector<std::string>{" Getting version information...",
                                                    " [#########################.........................]  50%",
                                                    " [h] Support chat   [1] Clear data"}));
  EXPECT_EQ(s.ButtonForKey('h'), help);
  EXPECT_EQ(s.ButtonForKey('1'), clear);
  EXPECT_EQ(s.ButtonForKey('2'), nullptr);

  // A modal canvas on top takes every key.
  auto* box = SceneObject::Create("Box");
  auto* canvas = box->AddComponent<Canvas>();
  canvas->modal = true;
  // The order places this canvas above the first one, whose order is left at its default.
  canvas->sortingOrder = 10;
  SceneObject::Create("Title", box)->AddComponent<Text>()->SetText("NOTICE");
  SceneObject::Create("Content", box)->AddComponent<Text>()->SetText("Failed to connect to the server.");
  auto* buttons = SceneObject::Create("Buttons", box);
  Button* ok = MakeButton(buttons, "Ok", "Retry");
  Button* no = MakeButton(buttons, "No", "Quit");
  s = Screen::Capture();
  ASSERT_EQ(s.canvases.size(), 2u);
  EXPECT_EQ(s.TopModal()->id, box->instanceId());
  // The h button still exists in the snapshot, but a modal canvas hides the keys of the canvases
  // beneath it.
  EXPECT_EQ(s.ButtonForKey('h'), nullptr);
  EXPECT_EQ(s.ButtonForKey('1'), ok);
  EXPECT_EQ(s.ButtonForKey('2'), no);
  // In this box Enter picks the first button and Escape the second, in addition to their numbers.
  EXPECT_EQ(s.ButtonForKey(kKeyEnter), ok);
  EXPECT_EQ(s.ButtonForKey(kKeyEscape), no);
  std::vector<std::string> drawing = s.Render(40);
  // The box is drawn last and takes four lines: title border, message, buttons and bottom border.
  // Each of them fills all 40 columns.
  std::vector<std::string> tail(drawing.end() - 4, drawing.end());
  EXPECT_EQ(tail, (std::vector<std::string>{" +- NOTICE ----------------------------+",
                                            " | Failed to connect to the server.    |",
                                            " | [1] Retry   [2] Quit                |",
                                            " +-------------------------------------+"}));
  box->SetActive(false);
  // With the box hidden, a new capture gives the keys back to the canvas below.
  EXPECT_EQ(Screen::Capture().ButtonForKey('h'), help);
}

// Every line fits the width, boxes included; long texts wrap at words, not inside them, and
// rich-text tags never reach the drawing.
TEST_F(ElementsTest, DrawingsFitNarrowTerminalsAndWrapAtWords) {
  auto* screen = SceneObject::Create("Screen");
  screen->AddComponent<Canvas>();
  SceneObject::Create("Message", screen)->AddComponent<Text>()->SetText("<color=orange>Downloading...</color>1.00MB/3.00MB, Speed：1.50MB/s");
  SceneObject::Create("Bar", screen)->AddComponent<Slider>()->SetValue(0.25f);
  auto* box = SceneObject::Create("Box");
  box->AddComponent<Canvas>()->modal = true;
  SceneObject::Create("Title", box)->AddComponent<Text>()->SetText("NOTICE");
  const std::string offline =
      "The offline mode needs to copy the resources to the local. At present, it can't be detected, so the game "
      "can't run normally.";
  SceneObject::Create("Content", box)->AddComponent<Text>()->SetText(offline);
  SceneObject::Create("Chinese", box)->AddComponent<Text>()->SetText("本地流目录版本高于或等于网络目录版本，离线模式直接解压本地资源");
  auto* buttons = SceneObject::Create("Buttons", box);
  MakeButton(buttons, "Ok", "confirm");
  MakeButton(buttons, "No", "cancel");

  for (int width : {20, 33, 60, 80, 120}) {
    SCOPED_TRACE(width);
    std::vector<std::string> drawing = Screen::Capture().Render(width, {{0, "ETA 0:12"}});
    std::string words;
    for (const std::string& line : drawing) {
      EXPECT_LE(DisplayWidth(line), width) << "'" << line << "'";
      EXPECT_EQ(line.find('<'), std::string::npos) << line;
      if (line.starts_with(" | ")) words += line.substr(3, line.size() - 5) + " ";
    }
    // The box's lines put back together hold every word of the message whole.
    std::string joined;
    for (char c : words) {
      if (c == ' ' && (joined.empty() || joined.back() == ' ')) continue;
      joined += c;
    }
    if (width >= 33) {
      EXPECT_NE(joined.find(offline), std::string::npos) << joined;
    }
  }
  EXPECT_EQ(WrapWords("one two  three", 7), (std::vector<std::string>{"one two", "three"}));
  EXPECT_EQ(WrapWords("abcdefghij", 4), (std::vector<std::string>{"abcd", "efgh", "ij"}));
  EXPECT_EQ(WrapWords("离线模式 ok", 5), (std::vector<std::string>{"离线", "模式", "ok"}));
  EXPECT_TRUE(WrapWords("", 5).empty());
  // Line breaks end lines; an empty line stays (a break never reaches the terminal inside a line).
  EXPECT_EQ(WrapWords("+--+\n|ab|\n\nlong words here\n", 6),
            (std::vector<std::string>{"+--+", "|ab|", "", "long", "words", "here"}));

  // A note after a bar (the renderer's ETA) shortens the bar instead of overflowing.
  auto* barObject = SceneObject::Create("Bar2", screen);
  barObject->AddComponent<Slider>()->SetValue(0.5f);
  box->SetActive(false);
  std::vector<std::string> drawing = Screen::Capture().Render(40, {{barObject->instanceId(), "ETA 1:05"}});
  ASSERT_FALSE(drawing.empty());
  EXPECT_EQ(drawing.back(), " [##########..........]  50%  ETA 1:05");
}

TEST_F(ElementsTest, TextWidthCountsWideCharactersTwice) {
  EXPECT_EQ(DisplayWidth("abc"), 3);
  EXPECT_EQ(DisplayWidth("离线模式"), 8);
  // The full-width colon counts twice: 13 + 2 + 3 = 18 columns.
  EXPECT_EQ(DisplayWidth("Copying files：1/2"), 18);
  // A wide character is never split: the third would end at column 6, so the result is just 4
  // wide.
  EXPECT_EQ(FitWidth("离线模式", 5), "离线");
  EXPECT_EQ(FitWidth("abc", 5), "abc");
  EXPECT_EQ(ProgressBar(0, 4), "[....]   0%");
  EXPECT_EQ(ProgressBar(1, 4), "[####] 100%");
  // Cells and percentage are rounded down: 3.996 cells become 3 and 99.9 becomes 99, so a bar
  // looks complete only when it is.
  EXPECT_EQ(ProgressBar(0.999f, 4), "[###.]  99%");
}

}  // namespace
