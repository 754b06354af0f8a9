// Script routines (Behaviour.StartRoutine) stepped by the engine's routine system through
// RoutineAdapter: the yield instructions, nested routines, native awaitables, the lookups with
// their fallbacks and the error for an advance that gives no truth value.
#include <gmock/gmock.h>

#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Time.h"
#include "vestra/script_bridge/RoutineAdapter.h"
#include "tests/script_bridge/BridgeFixture.h"

namespace {

using namespace platform::engine;
using bridge_test::BridgeTest;
using ::testing::HasSubstr;

// A script object of the class Walker is bound to a native scene object, Go starts one of its
// routines by name, and the tests run frames and compare the journal that the routine writes.
// Journal hands over the entries since the last call, so each comparison covers just the steps in
// between. Some tests skip the routine system, wrap a script object with RoutineAdapter::Wrap and
// look at the method lookups it caches or the errors it throws.
class RoutineAdapterTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    walker = Bind(SceneObject::Create("W"), "HotUpdateScripts.Walker");
    // Drops whatever binding the walker wrote, so each test starts with an empty journal.
    Journal();
  }
  // The argument is a reference type, so the span holds the object pointer itself, one element
  // long, with nothing to unbox.
  void Go(const char* which) {
    MonoObject* arg = reinterpret_cast<MonoObject*>(Text(which));
    domain->Invoke("HotUpdateScripts.Walker", "Go", walker->instance(), {&arg, 1});
  }
  // Reads the routine that the script keeps in its field `last` and asks its isDone property; it
  // therefore needs a routine started before.
  bool LastDone() {
    MonoObject* routine = domain->FindType("HotUpdateScripts.Walker")->Field("last")->GetValue(walker->instance());
    return platform::script::Unbox<MonoBoolean>(domain->Invoke("Vestra.Engine.Routine", "get_isDone", routine)) != 0;
  }
  BehaviourAdapter::Adaptor* walker = nullptr;
};

TEST_F(RoutineAdapterTest, YieldingNothingOrAnythingElseResumesInTheNextFrame) {
  Go("frames");
  EXPECT_EQ(Journal(), "f0");  // at once up to the first yield
  for (const char* step : {"f1", "f2", "f3"}) {
    Frames(1);
    EXPECT_EQ(Journal(), step);
  }
  EXPECT_TRUE(LastDone());
}

TEST_F(RoutineAdapterTest, WaitSecondsUsesGameTimeAndWaitRealSecondsRealTime) {
  Time::SetTimeScale(0.5);
  Go("seconds");
  EXPECT_EQ(Journal(), "s0");
  // Frames of 0.1 s real time, 0.05 s game time: 0.5 s of game time after 10 frames, then 0.25 s
  // of real time after 3 more.
  std::vector<std::string> steps;
  // Waits end on whole frames: 0.25 s at 0.1 s a frame is 2.5 frames, so the second step falls on
  // the third, 10 + 3 = 13. The frames after that would show a step too many.
  for (int frame = 1; frame <= 16; ++frame) {
    Engine::RunFrames(1, 0.1);
    if (std::string j = Journal(); !j.empty()) steps.push_back(j + "@" + std::to_string(frame));
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"s1@10", "s2@13"}));
}

TEST_F(RoutineAdapterTest, NestedRoutinesRunToTheirEndInTurn) {
  Go("nested");
  EXPECT_EQ(Journal(), "outer.start a.in");
  Frames(1);
  // The end of the first inner routine and the start of the second fall in the same frame, so no
  // frame is lost between them.
  EXPECT_EQ(Journal(), "a.out b.in");
  Frames(1);
  EXPECT_EQ(Journal(), "b.out outer.end");
  EXPECT_TRUE(LastDone());
}

TEST_F(RoutineAdapterTest, WaitUntilAndWaitingForAnotherRoutine) {
  Go("until");
  Frames(3);
  EXPECT_EQ(Journal(), "");
  domain->FindType("HotUpdateScripts.Walker")->Field("go")->Set<MonoBoolean>(walker->instance(), 1);
  Frames(1);
  EXPECT_EQ(Journal(), "went");
  Go("wait-routine");
  EXPECT_EQ(Journal(), "other.in");
  Frames(1);
  EXPECT_EQ(Journal(), "other.out");  // the waiting routine checks before the other one ends
  Frames(1);
  EXPECT_EQ(Journal(), "after.other");
}

TEST_F(RoutineAdapterTest, ANativeAwaitableIsPolledUntilItIsDone) {
  // The operation polls this variable by reference, so it must live as long as the frames that run
  // the routine.
  bool done = false;
  MonoObject* operation = Vestra::Core::ManagedApi::NewAsyncOperation(*domain, [&done] { return done; });
  domain->Invoke("HotUpdateScripts.Walker", "Await", walker->instance(), {&operation, 1});
  EXPECT_EQ(Journal(), "waiting");
  Frames(3);
  EXPECT_EQ(Journal(), "");
  done = true;
  Frames(1);
  EXPECT_EQ(Journal(), "operation.done:True");
}

TEST_F(RoutineAdapterTest, ARoutineWithOnlyTheExplicitCurrentIsSteppedToItsEnd) {
  Go("explicit");
  EXPECT_EQ(Journal(), "explicit.1");
  Frames(3);
  EXPECT_EQ(Journal(), "explicit.2 explicit.3");
  EXPECT_TRUE(LastDone());
  auto routine = RoutineAdapter::Wrap(domain, New("HotUpdateScripts.ExplicitOnly"));
  EXPECT_EQ(routine->Current(), nullptr);
  // The flag says that the lookup has been made, apart from what it found. With the flag set, a
  // null method means "searched, none there", as for Dispose below.
  EXPECT_TRUE(routine->mCurrentMethodGot);
  ASSERT_NE(routine->mCurrentMethod, nullptr);
  // An explicit interface implementation carries the interface's full name, so a search for plain
  // get_Current does not find it.
  EXPECT_STREQ(mono_method_get_name(routine->mCurrentMethod), "System.Collections.IEnumerator.get_Current");
  routine->Dispose();  // no Dispose anywhere: nothing happens
  EXPECT_TRUE(routine->mDisposeMethodGot);
  EXPECT_EQ(routine->mDisposeMethod, nullptr);
}

TEST_F(RoutineAdapterTest, AnAdvanceThatGivesNoTruthValueIsAnError) {
  auto routine = RoutineAdapter::Wrap(domain, New("HotUpdateScripts.NotBool"));
  try {
    routine->MoveNext();
    FAIL() << "no error";
  } catch (const platform::script::ScriptException& e) {
    EXPECT_EQ(e.Kind(), "System.InvalidCastException");
    EXPECT_THAT(e.Message(), HasSubstr("System.Int32, not a truth value"));
  }
  // Clears what came before, since ElementsAre below demands exactly one line.
  console.Clear();
  Go("notbool");  // started from a script: the routine system logs it and ends the routine
  EXPECT_THAT(console.Lines(LogLevel::Exception), ::testing::ElementsAre(HasSubstr("not a truth value")));
  EXPECT_TRUE(LastDone());
}

TEST_F(RoutineAdapterTest, AFailingRoutineIsLoggedAndEnds) {
  Go("failing");
  // Cleared after the start, so the one line expected can come only from the frame that follows.
  console.Clear();
  Frames(1);
  EXPECT_THAT(console.Lines(LogLevel::Exception), ::testing::ElementsAre(HasSubstr("the routine failed")));
  EXPECT_TRUE(LastDone());
}

TEST_F(RoutineAdapterTest, ARoutineStopsWithItsBehaviour) {
  Go("frames");
  Journal();
  // `walker` must not be used after this, so the test looks only at the journal and does not ask
  // LastDone.
  DestroyImmediate(walker);
  Frames(3);
  EXPECT_EQ(Journal(), "");
}

TEST_F(RoutineAdapterTest, TheTextFormNamesTheClassWithItsGenericArguments) {
  EXPECT_EQ(RoutineAdapter::Wrap(domain, New("HotUpdateScripts.ExplicitOnly"))->ToString(), "HotUpdateScripts.ExplicitOnly");
  MonoObject* ofInt = domain->Invoke("HotUpdateScripts.Make", "GenericOfInt", nullptr);
  ASSERT_NE(ofInt, nullptr);
  // The type argument is written out in angle brackets with its full name.
  EXPECT_EQ(RoutineAdapter::Wrap(domain, ofInt)->ToString(), "HotUpdateScripts.Generic<System.Int32>");
}

}  // namespace
