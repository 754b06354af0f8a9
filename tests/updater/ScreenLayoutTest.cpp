/*
 * Checks two layout components by building small scene trees, running frames and reading back the
 * geometry. The background adapter scales its object so that it covers a canvas of any tested
 * shape, and leaves it alone when the scaler or the rectangle is lacking. The scroll component
 * moves its content up until the end has come into view, then stops for good.
 */
#include <gtest/gtest.h>

#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/updater/BackgroundAdapter.h"
#include "vestra/updater/ScrollContent.h"
#include "tests/support/FreshState.h"

namespace {

using namespace platform::engine;
using namespace platform::ui;

class ScreenLayoutTest : public ::testing::Test {
 protected:
  vestra::test::FreshState fresh;
};

// The expected scale is the larger of width / 720 and height / 1280, so that neither side leaves a
// gap. For 1440x1920 the ratios are 2.0 and 1.5, giving 2.0; for 720x2560 they are 1.0 and 2.0,
// giving 2.0 again.
TEST_F(ScreenLayoutTest, BackgroundCoversTheCanvas) {
  struct Case {
    float width, height, expected;
  } cases[] = {{1080, 1920, 1.5f}, {1440, 1920, 2.0f}, {720, 1280, 1.0f}, {720, 2560, 2.0f}};
  for (const Case& c : cases) {
    Engine::Reset();
    auto* canvas = SceneObject::Create("Canvas");
    auto* rect = canvas->AddComponent<UIRect>();
    rect->width = c.width;
    rect->height = c.height;
    auto* scaler = canvas->AddComponent<CanvasScaler>();
    scaler->referenceWidth = 720;
    scaler->referenceHeight = 1280;
    // The canvas is the grandparent here, so the adapter has to look further up than its direct
    // parent.
    auto* background = SceneObject::Create("Inner", SceneObject::Create("Panel", canvas));
    background->AddComponent<Tessel::BackgroundAdapter>();
    Engine::RunFrames(1, 0.02);
    EXPECT_EQ(background->localScale(), Vector3(c.expected, c.expected, c.expected)) << c.width << "x" << c.height;
  }
}

TEST_F(ScreenLayoutTest, BackgroundWithoutScalerOrRectStaysAsItIs) {
  auto* loose = SceneObject::Create("Loose");
  loose->AddComponent<Tessel::BackgroundAdapter>();
  auto* canvas = SceneObject::Create("Canvas");
  canvas->AddComponent<CanvasScaler>();  // no rectangle
  auto* inner = SceneObject::Create("Bg", canvas);
  inner->AddComponent<Tessel::BackgroundAdapter>();
  Engine::RunFrames(2, 0.02);
  EXPECT_EQ(loose->localScale(), Vector3::one());
  EXPECT_EQ(inner->localScale(), Vector3::one());
}

struct Scroller {
  UIRect* content;
  UIRect* viewport;
  Tessel::ScrollContent* scroll;
};

// Builds the tree view, viewport, content and wires it up before a frame runs. The pointers
// returned refer to components of the scene, and the struct does not free them. The x of 7 lets a
// test see that scrolling leaves the horizontal position alone.
Scroller MakeScroller(float contentHeight, float viewportHeight, float speed) {
  auto* view = SceneObject::Create("Scroll");
  auto* scrollView = view->AddComponent<ScrollView>();
  auto* viewport = SceneObject::Create("Viewport", view)->AddComponent<UIRect>();
  viewport->height = viewportHeight;
  auto* content = SceneObject::Create("Content", viewport->sceneObject())->AddComponent<UIRect>();
  content->height = contentHeight;
  content->x = 7;
  scrollView->content = content;
  scrollView->viewport = viewport;
  auto* scroll = view->AddComponent<Tessel::ScrollContent>();
  scroll->scroll = scrollView;
  scroll->speed = speed;
  return {content, viewport, scroll};
}

TEST_F(ScreenLayoutTest, ContentScrollsUpAtItsSpeedUntilItsEnd) {
  Scroller s = MakeScroller(300, 100, 50);  // limit 200
  Engine::RunFrames(10, 0.1);               // 10 frames of 5 units
  EXPECT_FLOAT_EQ(s.content->y, 50);
  EXPECT_FLOAT_EQ(s.content->x, 7);
  // Forty more frames would bring y to 250 without a stop. The limit is 300 - 100 = 200, and the
  // last step of 5 may overshoot it, hence the range up to 205 plus a little for rounding.
  Engine::RunFrames(40, 0.1);
  EXPECT_GE(s.content->y, 200);
  EXPECT_LT(s.content->y, 205.01f);
  EXPECT_TRUE(s.scroll->finished());
  s.content->y = 0;  // stopped for good
  Engine::RunFrames(5, 0.1);
  EXPECT_FLOAT_EQ(s.content->y, 0);
}

TEST_F(ScreenLayoutTest, ContentShorterThanItsViewportNeverMoves) {
  // The limit would be 80 - 100 = -20, so there is nothing to scroll.
  Scroller s = MakeScroller(80, 100, 50);
  Engine::RunFrames(20, 0.1);
  EXPECT_FLOAT_EQ(s.content->y, 0);
}

}  // namespace
