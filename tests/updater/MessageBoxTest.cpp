/*
 * Drives message boxes through their whole life, from a template to a shown box, an answer, the
 * pool and destruction. Show takes a box from the hidden list or builds one, and closing it moves
 * it from the showed list to the hidden one. A click and a direct HandleEvent call end in the same
 * onComplete callback, while CloseAll closes without calling it. Both lists are static, so a box
 * closed in one step is the one a later Show hands out. The template's location must be set before
 * the first Show.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "vestra/platform/assets/BuiltinResources.h"
#include "vestra/platform/assets/Places.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/Routine.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/engine/Time.h"
#include "vestra/platform/ui/Screen.h"
#include "vestra/updater/MessageBox.h"
#include "tests/support/FreshState.h"

namespace {

using namespace platform::engine;
using platform::assets::Places;
using platform::ui::Screen;

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { Places::SetBuiltinResourcesPath(VESTRA_BUILTIN_DIR); }
  // Goes through the button component, so the link from button to callback is tested too. The path
  // is relative to the box's root object.
  static void Click(const std::shared_ptr<MessageBox>& box, const char* path) {
    box->boxObject->Find(path)->GetComponent<platform::ui::Button>()->Click();
  }
  vestra::test::FreshState fresh;
};

TEST_F(MessageBoxTest, ShowBuildsABoxFromTheTemplate) {
  auto box = MessageBox::Show("NOTICE", "Failed to connect to the server.", "Retry", "Quit");
  ASSERT_TRUE(box->boxObject);
  EXPECT_EQ(box->boxObject->name(), "NOTICE");
  EXPECT_TRUE(box->boxObject->activeSelf());
  EXPECT_EQ(box->title(), "NOTICE");
  EXPECT_EQ(box->content(), "Failed to connect to the server.");
  EXPECT_EQ(box->okText(), "Retry");
  EXPECT_EQ(box->noText(), "Quit");
  EXPECT_TRUE(box->visible());
  EXPECT_FALSE(box->IsDone());
  EXPECT_EQ(MessageBox::showed(), std::vector<std::shared_ptr<MessageBox>>{box});
  // On screen: a modal box whose first button is Ok.
  Screen screen = Screen::Capture();
  ASSERT_NE(screen.TopModal(), nullptr);
  EXPECT_EQ(screen.ButtonForKey('1'), box->boxObject->Find("Buttons/Ok")->GetComponent<platform::ui::Button>());
}

TEST_F(MessageBoxTest, AnswersCloseOneBoxAndCallItsCallbackOnce) {
  auto first = MessageBox::Show("NOTICE", "one", "OK", "Quit");
  auto second = MessageBox::Show("NOTICE", "two", "OK", "Quit");
  EXPECT_NE(first, second);
  EXPECT_EQ(MessageBox::showed().size(), 2u);
  std::vector<MessageBox::EventId> got;
  second->onComplete = [&](MessageBox::EventId id) { got.push_back(id); };
  Click(second, "Buttons/No");
  EXPECT_EQ(got, std::vector<MessageBox::EventId>{MessageBox::EventId::No});
  EXPECT_FALSE(second->isOk);
  EXPECT_TRUE(second->IsDone());
  EXPECT_FALSE(second->onComplete);
  EXPECT_TRUE(first->visible()) << "the other box stays";
  EXPECT_EQ(MessageBox::showed(), std::vector<std::shared_ptr<MessageBox>>{first});
  EXPECT_EQ(MessageBox::hidden(), std::vector<std::shared_ptr<MessageBox>>{second});
  second->HandleEvent(MessageBox::EventId::Ok);  // already closed: no second callback
  EXPECT_EQ(got.size(), 1u);

  first->HandleEvent(0);
  EXPECT_TRUE(first->isOk);
  // The id is checked before the closed state: id 0 has already closed this box, yet 7 throws
  // instead of being ignored.
  EXPECT_THROW(first->HandleEvent(7), std::out_of_range);
  try {
    first->HandleEvent(-1);
  } catch (const std::out_of_range& e) {
    EXPECT_NE(std::string(e.what()).find("'id'"), std::string::npos) << e.what();
  }
}

TEST_F(MessageBoxTest, ShowReusesTheFirstPooledBox) {
  auto box = MessageBox::Show("NOTICE", "one", "OK", "Quit");
  bool called = false;
  box->onComplete = [&](MessageBox::EventId) { called = true; };
  Click(box, "Buttons/Ok");
  // isOk has to be true here, or the check after the next Show could not tell a reset from a value
  // never set.
  ASSERT_TRUE(called && box->isOk);

  auto again = MessageBox::Show("Later", "two", "Retry", "Quit");
  EXPECT_EQ(again, box);
  EXPECT_EQ(again->boxObject->name(), "NOTICE") << "a pooled box keeps its first name";
  EXPECT_EQ(again->title(), "Later");
  EXPECT_EQ(again->content(), "two");
  EXPECT_FALSE(again->isOk);
  EXPECT_FALSE(again->onComplete);
  EXPECT_TRUE(again->boxObject->activeSelf());
  EXPECT_TRUE(MessageBox::hidden().empty());
}

TEST_F(MessageBoxTest, CloseAllHidesWithoutAnswering) {
  auto a = MessageBox::Show("NOTICE", "a", "OK", "Quit");
  auto b = MessageBox::Show("NOTICE", "b", "OK", "Quit");
  int calls = 0;
  a->onComplete = b->onComplete = [&](MessageBox::EventId) { ++calls; };
  MessageBox::CloseAll();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(a->IsDone() && b->IsDone());
  EXPECT_FALSE(a->boxObject->activeSelf());
  EXPECT_TRUE(MessageBox::showed().empty());
  // The order matters: Show takes the front of the hidden list, so a comes back below and b stays
  // pooled.
  EXPECT_EQ(MessageBox::hidden(), (std::vector<std::shared_ptr<MessageBox>>{a, b}));
  auto reused = MessageBox::Show("NOTICE", "c", "OK", "Quit");
  EXPECT_EQ(reused, a);
  EXPECT_FALSE(reused->onComplete) << "no callback left from the earlier showing";
}

TEST_F(MessageBoxTest, ACallbackThatShowsAgainKeepsItsNewCallback) {
  auto box = MessageBox::Show("NOTICE", "first", "Retry", "Quit");
  int second = 0;
  box->onComplete = [&](MessageBox::EventId) {
    // Works only if the box is in the pool and its old callback is detached before the callback
    // runs. Clearing onComplete afterwards would wipe the one set here, and second would stay 0.
    auto next = MessageBox::Show("NOTICE", "second", "Retry", "Quit");  // the same, pooled box
    next->onComplete = [&](MessageBox::EventId) { ++second; };
  };
  Click(box, "Buttons/Ok");
  ASSERT_TRUE(box->visible());
  EXPECT_EQ(box->content(), "second");
  Click(box, "Buttons/Ok");
  EXPECT_EQ(second, 1);
}

TEST_F(MessageBoxTest, ARoutineResumesOnTheFirstFrameAfterTheBoxCloses) {
  for (bool answer : {true, false}) {
    auto box = MessageBox::Show("NOTICE", "wait", "OK", "Quit");
    int64_t resumedAt = -1;
    // The box and the pointer are parameters because a coroutine copies those into its frame.
    // Captures would live in the temporary lambda, which is gone after this statement while the
    // routine still waits.
    StartRoutine([](std::shared_ptr<MessageBox> b, int64_t* at) -> Routine {
      co_await b;
      *at = platform::engine::Time::frameCount();
    }(box, &resumedAt));
    Engine::RunFrames(3, 0.1);
    EXPECT_EQ(resumedAt, -1);
    if (answer) Click(box, "Buttons/No");
    else MessageBox::CloseAll();
    // Read between frames, so a box closed at frame count 3 must resume its routine at 4.
    const int64_t closedIn = platform::engine::Time::frameCount();
    Engine::RunFrames(1, 0.1);
    EXPECT_EQ(resumedAt, closedIn + 1) << (answer ? "answered" : "CloseAll");
  }
}

TEST_F(MessageBoxTest, DisposeDestroysEveryBox) {
  auto a = MessageBox::Show("NOTICE", "a", "OK", "Quit");
  auto b = MessageBox::Show("NOTICE", "b", "OK", "Quit");
  // Leaves a hidden and b showed, so Dispose has to empty both lists.
  Click(a, "Buttons/Ok");
  MessageBox::Dispose();
  EXPECT_FALSE(a->boxObject);
  EXPECT_FALSE(b->boxObject);
  EXPECT_TRUE(b->IsDone()) << "a routine waiting on a destroyed box goes on";
  EXPECT_TRUE(MessageBox::showed().empty() && MessageBox::hidden().empty());
  EXPECT_EQ(b->content(), "");
}

TEST_F(MessageBoxTest, AMissingTemplateOrElementFailsShow) {
  Places::SetBuiltinResourcesPath("/nonexistent-builtin");
  EXPECT_THROW(MessageBox::Show("NOTICE", "x", "OK", "Quit"), std::runtime_error);

  // Registered in memory, so it is found although the path still leads nowhere. It has Bg_title
  // but no Title below it, which makes that the first text reported missing.
  platform::assets::BuiltinResources::AddPrefab(
      "MessageBox", R"({"version": 1, "root": {"name": "Broken", "children": [{"name": "Bg_title"}]}})");
  try {
    MessageBox::Show("NOTICE", "x", "OK", "Quit");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "MessageBox: the template has no text at 'Bg_title/Title'");
  }
  // Takes the broken template out again, so a later Show cannot pick it up.
  platform::assets::BuiltinResources::Remove("MessageBox");
  EXPECT_TRUE(MessageBox::showed().empty());
}

}  // namespace
