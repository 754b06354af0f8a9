// Routines on the ManualClock: frames, game-time and real-time waits, predicates, nesting,
// pollables, stopping and owners.
#include <stdexcept>

#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Routine.h"
#include "vestra/platform/engine/Time.h"
#include "tests/platform/engine/EngineFixture.h"

namespace platform::engine::testing {
namespace {

using ::testing::ElementsAre;

// The journal and Stamp are public because the routines reach them through a plain RoutineTest
// pointer. Each test body is a member of a derived class, and C++ does not let it use protected
// members through a pointer to the base.
class RoutineTest : public EngineTest {
 public:
  using EngineTest::journal;
  std::string Stamp(const std::string& what) { return what + "@" + std::to_string(Time::frameCount()); }
};

TEST_F(RoutineTest, StartRunsToTheFirstAwaitThenResumesOncePerFrame) {
  // The routine takes its state as arguments and captures nothing. Arguments are copied into the
  // coroutine frame, while captures live in the lambda object, which is gone once this statement
  // ends, before the first resume.
  auto r = StartRoutine([](RoutineTest* t) -> Routine {
    t->journal.push_back(t->Stamp("a"));
    co_await NextFrame{};
    t->journal.push_back(t->Stamp("b"));
    co_await NextFrame{};
    t->journal.push_back(t->Stamp("c"));
  }(this));
  EXPECT_THAT(Take(), ElementsAre("a@0"));
  Engine::RunFrames(3, 0.01);
  // The routine runs off its end in frame 2, so the third frame adds nothing.
  EXPECT_THAT(Take(), ElementsAre("b@1", "c@2"));
  EXPECT_TRUE(r.IsDone());
}

TEST_F(RoutineTest, RoutineStepRunsAfterLateUpdate) {
  auto* o = SceneObject::Create("O");
  auto* rec = o->AddComponent<Recorder>(&journal, "o");
  // Set after AddComponent, which is early enough because Start waits for the first frame. The
  // routine therefore begins during frame 1, and its NextFrame does not end in that frame's own
  // routine step but in frame 2, after o.Late.
  rec->onStart = [&] {
    rec->StartRoutine([](Journal* j) -> Routine {
      co_await NextFrame{};
      j->push_back("routine");
    }(&journal));
  };
  Take();
  Engine::RunFrames(2, 0.01);
  EXPECT_THAT(Take(), ElementsAre("o.Start", "o.Update", "o.Late", "o.Fixed", "o.Update", "o.Late", "routine"));
}

// Frames of 0.1 s: which frame each wait ends in, for a table of waits and time scales.
struct WaitCase {
  const char* name;
  double timeScale;
  bool realTime;
  double seconds;
  // Frame number seen on resuming, or -1 when the wait must not end within the frames that are
  // run.
  int64_t resumesInFrame;
};

class RoutineWaitTest : public RoutineTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(RoutineWaitTest, ResumesWhenTheWaitIsOver) {
  const WaitCase& c = GetParam();
  // Set before the routine starts, so the whole wait passes at this scale.
  Time::SetTimeScale(c.timeScale);
  int64_t resumed = -1;
  // The case is taken by value, so the frame has its own copy across suspensions.
  StartRoutine([](WaitCase c, int64_t* resumed) -> Routine {
    if (c.realTime) co_await WaitRealSeconds{c.seconds};
    else co_await WaitSeconds{c.seconds};
    *resumed = Time::frameCount();
  }(c, &resumed));
  // Thirty frames make 3 s of real time, well past the longest finite case, which ends in frame
  // 20.
  Engine::RunFrames(30, 0.1);
  EXPECT_EQ(resumed, c.resumesInFrame) << c.name;
}

// Game waits advance by 0.1 s times the scale per frame: at half speed 1 s takes 1 / 0.05 = 20
// frames, and at scale 0 it never ends. Real waits ignore the scale, so 0.5 s takes 5 frames even
// at double speed. A wait of zero still suspends until frame 1.
INSTANTIATE_TEST_SUITE_P(Waits, RoutineWaitTest,
                         ::testing::Values(WaitCase{"game 1s", 1.0, false, 1.0, 10},
                                           WaitCase{"game 0s", 1.0, false, 0.0, 1},
                                           WaitCase{"game 1s at half speed", 0.5, false, 1.0, 20},
                                           WaitCase{"game 1s while paused", 0.0, false, 1.0, -1},
                                           WaitCase{"real 1s while paused", 0.0, true, 1.0, 10},
                                           WaitCase{"real 0.5s at double speed", 2.0, true, 0.5, 5}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           // Test names may hold only letters, digits and underscores, so "real
                           // 0.5s at double speed" becomes "real_0_5s_at_double_speed". Names must
                           // remain distinct after this replacement.
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST_F(RoutineTest, WaitUntilChecksAtOnceThenOncePerFrame) {
  int polls = 0;
  bool open = false;
  bool passed = false;
  StartRoutine([](int* polls, bool* open, bool* passed) -> Routine {
    co_await WaitUntil{[=] {
      ++*polls;
      return *open;
    }};
    *passed = true;
  }(&polls, &open, &passed));
  // The predicate is first called inside StartRoutine, before any frame. Three frames then bring
  // the count to 1 + 3 = 4.
  EXPECT_EQ(polls, 1);
  Engine::RunFrames(3, 0.01);
  EXPECT_EQ(polls, 4);
  open = true;
  Engine::RunFrames(1, 0.01);
  EXPECT_TRUE(passed);
}

// Suspends before it may throw, so the failure arises in a later resume and has to travel to the
// awaiting routine from there.
Routine Inner(Journal* j, bool fail) {
  j->push_back("inner start");
  co_await NextFrame{};
  if (fail) throw std::runtime_error("inner failed");
  j->push_back("inner end");
}

TEST_F(RoutineTest, AThrowingWaitIsLoggedOnceAndEndsTheRoutine) {
  auto h = StartRoutine([]() -> Routine {
    co_await NextFrame{};
    co_await WaitUntil{[]() -> bool { throw std::runtime_error("cannot tell"); }};
  }());
  // The predicate throws in frame 1, where the wait is first checked. The further frames show that
  // it is not polled again, since that would log more lines.
  Engine::RunFrames(4, 0.01);
  EXPECT_TRUE(h.IsDone());
  EXPECT_EQ(console.Lines(LogLevel::Exception), std::vector<std::string>{"cannot tell"});
  // Left suspended on purpose: Reset must end it, and the handle must still answer afterwards.
  auto kept = StartRoutine([]() -> Routine { co_await NextFrame{}; }());
  Engine::Reset();
  EXPECT_TRUE(kept.IsDone());
}

TEST_F(RoutineTest, NestedRoutineRunsToItsEndBeforeTheOuterGoesOn) {
  StartRoutine([](Journal* j) -> Routine {
    j->push_back("outer start");
    co_await Inner(j, false);
    j->push_back("outer end");
  }(&journal));
  EXPECT_THAT(Take(), ElementsAre("outer start", "inner start"));
  Engine::RunFrames(1, 0.01);
  // The outer routine goes on in the same step in which the inner one ends, with no extra frame
  // between them.
  EXPECT_THAT(Take(), ElementsAre("inner end", "outer end"));
}

TEST_F(RoutineTest, NestedExceptionReachesTheOuterAndAnUncaughtOneIsLogged) {
  StartRoutine([](Journal* j) -> Routine {
    try {
      co_await Inner(j, true);
    } catch (const std::exception& e) {
      j->push_back(std::string("caught ") + e.what());
    }
    co_await NextFrame{};
    throw std::runtime_error("outer failed");
  }(&journal));
  Engine::RunFrames(3, 0.01);
  EXPECT_THAT(Take(), ElementsAre("inner start", "caught inner failed"));
  // The inner exception was caught, so it leaves no log line; only the one that escapes the
  // outermost routine does.
  EXPECT_EQ(console.Lines(LogLevel::Exception), std::vector<std::string>{"outer failed"});
}

// Having an IsDone() method is all this type offers, and that is enough for it to be awaited.
struct Flag {
  bool done = false;
  bool IsDone() const { return done; }
};

TEST_F(RoutineTest, AnyPollableAndOtherRoutinesCanBeAwaited) {
  Flag flag;
  // Passed by pointer so that the wait polls this very object and sees the change made to it
  // later.
  auto first = StartRoutine([](Flag* f) -> Routine { co_await *f; }(&flag));
  bool after = false;
  StartRoutine([](RoutineHandle h, bool* after) -> Routine {
    co_await h;
    *after = true;
  }(first, &after));
  Engine::RunFrames(2, 0.01);
  EXPECT_FALSE(after);
  flag.done = true;
  Engine::RunFrames(1, 0.01);  // first ends in this step, the second (started later) sees it
  EXPECT_TRUE(first.IsDone());
  EXPECT_TRUE(after);

  Flag ready{true};
  bool immediate = false;
  StartRoutine([](Flag* f, bool* immediate) -> Routine {
    co_await *f;  // already done: no suspension
    *immediate = true;
  }(&ready, &immediate));
  EXPECT_TRUE(immediate);
}

// Its destructor sets the flag, which makes the destruction of a coroutine frame visible from
// outside.
struct Tracked {
  bool* destroyed;
  ~Tracked() { *destroyed = true; }
};

TEST_F(RoutineTest, StopDestroysTheFrameAndItsLocals) {
  bool destroyed = false;
  int steps = 0;
  auto r = StartRoutine([](bool* destroyed, int* steps) -> Routine {
    Tracked t{destroyed};
    for (;;) {
      ++*steps;
      co_await NextFrame{};
    }
  }(&destroyed, &steps));
  Engine::RunFrames(2, 0.01);
  // The frame is destroyed within this call, not at the next step. The count stays at 3: one from
  // the start and one from each of the two frames.
  r.Stop();
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(r.IsDone());
  Engine::RunFrames(2, 0.01);
  EXPECT_EQ(steps, 3);
}

// Never ends by itself. The count rises by one at the start and by one per resumed frame, so a
// count that stands still means the routine was stopped.
Routine Count(int* n) {
  for (;;) {
    ++*n;
    co_await NextFrame{};
  }
}

TEST_F(RoutineTest, OwnedRoutinesStopWithDeactivationAndDestructionButNotDisable) {
  auto* o = SceneObject::Create("O");
  auto* b = o->AddComponent<Ticker>(&journal);
  int n = 0;
  b->StartRoutine(Count(&n));
  // Disabling the behaviour does not stop its routines: 1 from the start plus 2 frames gives 3.
  // Deactivating the object does, and the count then stays at 3.
  b->SetEnabled(false);
  Engine::RunFrames(2, 0.01);
  EXPECT_EQ(n, 3);
  o->SetActive(false);
  Engine::RunFrames(2, 0.01);
  EXPECT_EQ(n, 3);

  o->SetActive(true);
  // The new routine takes its first step at once, raising the count from 3 to 4. Destroying the
  // object then ends it before any frame can add more.
  auto h = b->StartRoutine(Count(&n));
  EXPECT_EQ(n, 4);
  DestroyImmediate(o);
  EXPECT_TRUE(h.IsDone());
  Engine::RunFrames(2, 0.01);
  EXPECT_EQ(n, 4);
}

TEST_F(RoutineTest, StartingOnAnInactiveObjectIsRefused) {
  auto* o = SceneObject::Create("O");
  auto* b = o->AddComponent<Ticker>(&journal);
  o->SetActive(false);
  int n = 0;
  // Calling Count only creates the coroutine; its body waits for StartRoutine to run it. A refused
  // start therefore leaves n at 0 and returns a handle that is already done.
  auto h = b->StartRoutine(Count(&n));
  EXPECT_TRUE(h.IsDone());
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(console.Contains("is not active"));
}

TEST_F(RoutineTest, ARoutineThatDestroysItsOwnerEndsSafely) {
  auto* o = SceneObject::Create("O");
  auto* b = o->AddComponent<Ticker>(&journal);
  int after = 0;
  b->StartRoutine([](SceneObject* o, int* after) -> Routine {
    co_await NextFrame{};
    DestroyImmediate(o);
    ++*after;  // runs on: the frame is destroyed at the next suspension
    co_await NextFrame{};
    ++*after;
  }(o, &after));
  Engine::RunFrames(3, 0.01);
  // Only the first increment happens; the one after the second await is never reached, however
  // many frames follow.
  EXPECT_EQ(after, 1);
}

}  // namespace
}  // namespace platform::engine::testing
