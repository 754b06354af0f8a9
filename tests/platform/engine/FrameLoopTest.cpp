// The frame loop's time keeping: fixed steps from the accumulator, time scale, caps and clocks.
#include <stdexcept>
#include <thread>

#include "vestra/platform/engine/Time.h"
#include "tests/platform/engine/EngineFixture.h"

namespace platform::engine::testing {
namespace {

// Counts its calls and copies what Time reports during each kind of callback, because the values
// seen inside a fixed step can't be read back once the frame is over.
class Probe : public Behaviour {
 public:
  void OnFixedUpdate() override {
    ++fixed;
    fixedDelta = Time::deltaTime();
    sawFixedFlag = Time::inFixedStep();
  }
  void OnUpdate() override {
    ++updates;
    delta = Time::deltaTime();
    time = Time::time();
  }
  int fixed = 0, updates = 0;
  double fixedDelta = 0, delta = 0, time = 0;
  bool sawFixedFlag = false;
};

class FrameLoopTest : public EngineTest {
 protected:
  void SetUp() override {
    probe = SceneObject::Create("P")->AddComponent<Probe>();
  }
  Probe* probe = nullptr;
};

// The expected steps are the capped frame length times frames times time scale, divided by the
// fixed step of 0.02. For example 0.1 * 10 * 0.5 = 0.5 s of game time, which gives 25 steps.
struct StepCase {
  double frame;
  int frames;
  double timeScale;
  int fixedSteps;
};

class FixedStepTest : public FrameLoopTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(FixedStepTest, FixedStepsComeFromTheAccumulator) {
  const StepCase& c = GetParam();
  Time::SetTimeScale(c.timeScale);
  Engine::RunFrames(c.frames, c.frame);
  EXPECT_EQ(probe->fixed, c.fixedSteps);
  // Updates follow the frame count alone: a paused game still gets one per frame, and a long frame
  // with many fixed steps gets no more.
  EXPECT_EQ(probe->updates, c.frames);
}

INSTANTIATE_TEST_SUITE_P(Steps, FixedStepTest,
                         ::testing::Values(StepCase{0.1, 10, 1.0, 50},    // five per frame
                                           StepCase{0.01, 10, 1.0, 5},    // one every second frame
                                           StepCase{0.02, 7, 1.0, 7},     // exactly one per frame
                                           StepCase{0.1, 10, 0.5, 25},    // scaled game time
                                           StepCase{0.1, 10, 0.0, 0},     // paused
                                           StepCase{1.0, 3, 1.0, 50}));   // frames capped at 1/3 s

TEST_F(FrameLoopTest, DeltaTimeIsTheFixedStepInsideFixedSteps) {
  Time::SetFixedDeltaTime(0.05);
  Engine::RunFrames(2, 0.1);
  EXPECT_DOUBLE_EQ(probe->fixedDelta, 0.05);
  EXPECT_TRUE(probe->sawFixedFlag);
  EXPECT_FALSE(Time::inFixedStep());
  EXPECT_NEAR(probe->delta, 0.1, 1e-12);
  EXPECT_NEAR(probe->time, 0.2, 1e-12);
  EXPECT_EQ(Time::frameCount(), 2);
}

TEST_F(FrameLoopTest, GameTimeFollowsTheScaleRealTimeDoesNot) {
  Time::SetTimeScale(2.0);
  // Five frames of 0.1 make 0.5 s of real time, and the scale of 2 turns that into 1.0 s of game
  // time.
  Engine::RunFrames(5, 0.1);
  EXPECT_NEAR(Time::time(), 1.0, 1e-9);
  EXPECT_NEAR(Time::realtimeSinceStartup(), 0.5, 1e-9);
  EXPECT_NEAR(Time::unscaledDeltaTime(), 0.1, 1e-9);
  Time::SetTimeScale(-1);  // ignored
  EXPECT_EQ(Time::timeScale(), 2.0);
}

TEST_F(FrameLoopTest, RunFramesNeedsAManualClockAndSteadyClockRunsRealFrames) {
  Engine::SetClock(std::make_shared<SteadyClock>());
  EXPECT_EQ(Engine::manualClock(), nullptr);
  // RunFrames dictates each frame's length, which a clock that runs by itself can't obey, so it
  // throws instead of running frames of another length.
  EXPECT_THROW(Engine::RunFrames(1, 0.1), std::logic_error);
  // Real time passes here, so the checks below are loose bounds and not exact counts.
  Engine::RunRealTime(0.05, 200);
  EXPECT_GE(probe->updates, 2);
  EXPECT_GE(Time::realtimeSinceStartup(), 0.05);
  EXPECT_LT(Time::realtimeSinceStartup(), 5.0);  // rebased, not seconds since boot
}

TEST_F(FrameLoopTest, RunUntilStopsWhenDoneOrOutOfTime) {
  // The condition turns true with the third update. At 10 frames per second that is 0.3 s, well
  // inside the 10 s limit.
  EXPECT_TRUE(Engine::RunUntil([&] { return probe->updates == 3; }, 10.0, 10));
  EXPECT_NEAR(Time::realtimeSinceStartup(), 0.3, 1e-9);
  EXPECT_FALSE(Engine::RunUntil([] { return false; }, 1.0, 10));  // ManualClock: ten frames of 0.1 s
  // The 3 updates from the first run plus 10 from the one that timed out.
  EXPECT_EQ(probe->updates, 13);
  Engine::SetClock(std::make_shared<SteadyClock>());
  EXPECT_FALSE(Engine::RunUntil([] { return false; }, 0.02));
}

// Each nested call is refused with one error line, hence two. Had the Reset gone through, it would
// have freed the ticker while its own callback was running.
TEST_F(FrameLoopTest, FramesAndResetsFromInsideCallbacksAreRefused) {
  auto* t = SceneObject::Create("T")->AddComponent<Ticker>(&journal);
  t->onUpdate = [] {
    Engine::Frame();
    Engine::Reset();
  };
  Engine::RunFrames(1, 0.01);
  EXPECT_EQ(Time::frameCount(), 1);
  EXPECT_EQ(console.Lines(LogLevel::Error).size(), 2u);
  EXPECT_TRUE(Ref<Ticker>(t));
}

TEST_F(FrameLoopTest, RunRealTimeStopsOnQuit) {
  probe->OnUpdate();  // warm
  auto* quitter = SceneObject::Create("Q")->AddComponent<Ticker>(&journal);
  quitter->onUpdate = [] { Engine::Quit(); };
  // 10 s at 100 frames per second would be 1000 frames; the Quit in the first one ends the loop,
  // so the ticker writes one entry.
  Engine::RunRealTime(10.0, 100);  // ManualClock: advances itself by a frame each time
  EXPECT_EQ(journal.size(), 1u);
  // Clears the quit state and removes the quitter, so the next run can use its full second: 60
  // frames of 1/60 s.
  Engine::Reset();
  Engine::RunRealTime(1.0, 0);  // as fast as possible, on a ManualClock: 1/60 s frames
  EXPECT_EQ(Time::frameCount(), 60);
}


// A paced loop sleeps out its frame unless a frame is wanted earlier: a Wake from another thread
// (or one made before the wait) ends the wait of a frame an hour long; on a ManualClock the wait
// never sleeps and only takes a pending wake.
TEST_F(FrameLoopTest, WaitForNextFrameEndsEarlyOnAWake) {
  (void)Engine::WaitForNextFrame(0, 60);  // a wake left by whatever ran before
  EXPECT_FALSE(Engine::WaitForNextFrame(0, 60)) << "manual clock: no sleep, nothing pending";
  Engine::Wake();
  EXPECT_TRUE(Engine::WaitForNextFrame(0, 60)) << "manual clock: the pending wake is taken";
  EXPECT_FALSE(Engine::WaitForNextFrame(0, 60));

  Engine::SetClock(std::make_shared<SteadyClock>());
  const double anHour = 1.0 / 3600;
  for (int round = 0; round < 20; ++round) {
    const double begin = Engine::clock().Now();
    Engine::Frame();
    std::thread waker([] { Engine::Wake(); });
    EXPECT_TRUE(Engine::WaitForNextFrame(begin, anHour)) << "round " << round;
    waker.join();
  }
  Engine::Wake();
  EXPECT_TRUE(Engine::WaitForNextFrame(Engine::clock().Now(), anHour)) << "a wake before the wait";
  EXPECT_FALSE(Engine::WaitForNextFrame(Engine::clock().Now() - 1, 60)) << "a frame already over does not wait";
}

}  // namespace
}  // namespace platform::engine::testing
