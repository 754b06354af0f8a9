// GameStats counters are process-wide and never reset: only one test here runs fixed steps.
#include <gtest/gtest.h>

#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/Find.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/engine/Time.h"
#include "vestra/services/GameStats.h"
#include "tests/support/FreshState.h"

using namespace platform::engine;
using Vestra::Core::GameStats;

namespace {
struct GameStatsTest : ::testing::Test {
  vestra::test::FreshState fresh;  // frees the world before the process ends
};

size_t StatsComponents() { return FindComponentsOfType<GameStats>().size(); }
}  // namespace

TEST_F(GameStatsTest, InitializeMakesOneObjectOnly) {
  GameStats::Initialize();
  GameStats::Initialize();
  EXPECT_EQ(StatsComponents(), 1u);
  SceneObject* holder = FindActive("GameStats");
  ASSERT_NE(holder, nullptr);
  EXPECT_NE(holder->GetComponent<GameStats>(), nullptr);
}

TEST_F(GameStatsTest, AnActiveObjectNamedGameStatsIsEnough) {
  SceneObject::Create("GameStats");
  GameStats::Initialize();
  EXPECT_EQ(StatsComponents(), 0u);
}

TEST_F(GameStatsTest, CountsFixedStepsPerSecondOfGameTime) {
  ASSERT_FLOAT_EQ(Time::fixedDeltaTime(), 0.02f);
  GameStats::Initialize();
  // Frames of half a step: exactly one fixed step every second frame.
  auto step = [] {
    int64_t before = GameStats::TotalFrames();
    while (GameStats::TotalFrames() == before) Engine::RunFrames(1, 0.01);
    ASSERT_EQ(GameStats::TotalFrames(), before + 1);
  };
  for (int i = 1; i <= 50; ++i) {
    step();
    ASSERT_EQ(GameStats::FPS(), 0.0f) << "step " << i;
  }
  step();  // fifty steps of 0.02f leave a small positive remainder: the 51st closes the second
  EXPECT_EQ(GameStats::TotalFrames(), 51);
  EXPECT_EQ(GameStats::FPS(), 51.0f);
  for (int i = 52; i <= 101; ++i) {
    step();
    ASSERT_EQ(GameStats::FPS(), 51.0f) << "step " << i;
  }
  step();
  EXPECT_EQ(GameStats::TotalFrames(), 102);
  EXPECT_EQ(GameStats::FPS(), 51.0f);
}
