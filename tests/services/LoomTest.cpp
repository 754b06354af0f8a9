#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneManager.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/engine/Time.h"
#include "vestra/services/Loom.h"
#include "tests/support/FreshState.h"

using namespace platform::engine;
using Vestra::Core::Loom;
using Vestra::Core::MakeText;
using Vestra::Core::ObjectRef;

namespace {

// Waits (polling) until `done` holds, for at most ten seconds.
template <class F>
bool Eventually(F done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is tested before the clock, so one that already holds returns true without
  // sleeping.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct LoomTest : ::testing::Test {
  ConsoleCapture capture;
  std::vector<std::string> ran;
  vestra::test::FreshState fresh;  // also maxThreads back to 6, and the world freed before the process ends

  void SetUp() override { Loom::Init(); }

  // The record has no lock, so these actions may be built on another thread but must run on the
  // main one.
  Loom::Action Note(std::string what) {
    return [this, what] { ran.push_back(what); };
  }
};

}  // namespace

TEST_F(LoomTest, InitPrintsTheProcessorCountAndSurvivesSceneLoads) {
  int processors = int(std::thread::hardware_concurrency());
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"[Vestra] Loom ProcessorCount, " + std::to_string(processors)});
  EXPECT_EQ(Loom::maxThreads.load(), processors);
  ASSERT_NE(Loom::Current(), nullptr);
  EXPECT_EQ(Loom::Current()->sceneObject()->name(), "Loom");

  SceneManager::RegisterScene("LoomNextScene", [](Scene&) {});
  SceneManager::LoadScene("LoomNextScene");
  // Queued after the scene change, so it runs only if the dispatcher's object outlived the old
  // scene.
  Loom::QueueOnMainThread(Note("after load"));
  Engine::RunFrames(1, 0.02);
  EXPECT_EQ(ran, std::vector<std::string>{"after load"});
}

TEST_F(LoomTest, ZeroOrNegativeDelayIsNoDelay) {
  Loom::QueueOnMainThread(Note("a"));
  Loom::QueueOnMainThread(Note("zero"), 0.0f);
  Loom::QueueOnMainThread(Note("negative"), -1.0f);
  // Due within the same 0.02 frame, but delayed work runs after the immediate actions. It was
  // queued before "b" and still comes last.
  Loom::QueueOnMainThread(Note("delayed"), 0.001f);
  Loom::QueueOnMainThread(Note("b"));
  // Queuing from the main thread runs nothing on the spot, even without a delay.
  EXPECT_TRUE(ran.empty());
  Engine::RunFrames(1, 0.02);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "zero", "negative", "b", "delayed"}));
}

TEST_F(LoomTest, DelayedActionsDueTogetherRunInReverseOrder) {
  Loom::QueueOnMainThread(Note("A"), 0.5f);
  Loom::QueueOnMainThread(Note("B"), 0.5f);
  Loom::QueueOnMainThread(Note("C"), 0.25f);
  // At 0.2 even "C", due at 0.25, has to wait.
  Engine::RunFrames(10, 0.02);  // game clock 0.2
  EXPECT_TRUE(ran.empty());
  Engine::RunFrames(3, 0.02);   // 0.26
  EXPECT_EQ(ran, std::vector<std::string>{"C"});
  while (Time::time() < 0.5) Engine::RunFrames(1, 0.02);
  // "A" and "B" come due in the same drain, and the one queued later goes first.
  EXPECT_EQ(ran, (std::vector<std::string>{"C", "B", "A"}));
}

TEST_F(LoomTest, WorkQueuedDuringTheDrainRunsNextFrame) {
  Loom::QueueOnMainThread([this] {
    ran.push_back("first");
    Loom::QueueOnMainThread(Note("second"));
  });
  // This frame takes what was waiting when its drain began, so an action that queues itself again
  // cannot hold up the frame.
  Engine::RunFrames(1, 0.02);
  EXPECT_EQ(ran, std::vector<std::string>{"first"});
  Engine::RunFrames(1, 0.02);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
}

TEST_F(LoomTest, OneArgumentFormPassesTheObjectGivenAtQueuing) {
  std::vector<std::string> got;
  ObjectRef item = MakeText("sword");
  Loom::QueueOnMainThread([&](ObjectRef p) { got.push_back(p->ToString()); }, item);
  Loom::QueueOnMainThread([&](ObjectRef p) { got.push_back("later " + p->ToString()); }, item, 0.1f);
  // Changes the local variable only. Both queued actions still hold "sword", including the one
  // that runs frames later.
  item = MakeText("shield");
  Engine::RunFrames(10, 0.02);
  EXPECT_EQ(got, (std::vector<std::string>{"sword", "later sword"}));
}

TEST_F(LoomTest, AFailingActionIsLoggedAndTheDrainGoesOn) {
  capture.Clear();
  Loom::QueueOnMainThread([] { throw std::runtime_error("bad quest"); });
  Loom::QueueOnMainThread(Note("after"));
  // The second frame would log the error twice if the failed action had stayed in the queue.
  Engine::RunFrames(2, 0.02);
  EXPECT_EQ(ran, std::vector<std::string>{"after"});
  EXPECT_EQ(capture.Lines(LogLevel::Error),
            std::vector<std::string>{"<color=#db4259>[Vestra Error]</color> Loom: a main-thread action failed "
                                     "and was skipped: std::runtime_error: bad quest"});
}

TEST_F(LoomTest, ActionsQueuedToADestroyedDispatcherNeverRun) {
  DestroyImmediate(Loom::Current()->sceneObject());
  EXPECT_EQ(Loom::Current(), nullptr);
  // Unlike queuing before any Init, this does not throw. The action is dropped.
  Loom::QueueOnMainThread(Note("lost"));
  Engine::RunFrames(2, 0.02);
  EXPECT_TRUE(ran.empty());
}

TEST_F(LoomTest, SecondInitReplacesCurrentAndTheFirstStillDrains) {
  Loom* first = Loom::Current();
  Loom::QueueOnMainThread(Note("to first"));
  Loom::Init();
  EXPECT_NE(Loom::Current(), first);
  Loom::QueueOnMainThread(Note("to second"));
  Engine::RunFrames(1, 0.02);
  // Checks that both actions ran, without fixing which dispatcher goes first.
  EXPECT_EQ(ran.size(), 2u);
}

TEST_F(LoomTest, DelayedFormFromAWorkerCountsFromTheLatestDrain) {
  Engine::RunFrames(5, 0.02);  // 0.1
  // The latest drain saw the clock at 0.1, so a delay of 0.1 is due at 0.2: not at 0.18, but by
  // 0.22.
  std::thread worker([this] { Loom::QueueOnMainThread(Note("from worker"), 0.1f); });
  // Joining first makes sure the action is queued before any further frame runs.
  worker.join();
  Engine::RunFrames(4, 0.02);  // 0.18: not due yet
  EXPECT_TRUE(ran.empty());
  Engine::RunFrames(2, 0.02);  // 0.22
  EXPECT_EQ(ran, std::vector<std::string>{"from worker"});
}

TEST_F(LoomTest, TheCapBlocksAThirdCallerUntilASlotFrees) {
  Loom::maxThreads = 2;
  std::atomic<bool> release_first{false}, release_second{false};
  std::atomic<int> started{0};
  Loom::RunAsync([&] {
    ++started;
    while (!release_first) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  Loom::RunAsync([&] {
    ++started;
    while (!release_second) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // Both slots must be taken before the third call, or it would find one free.
  ASSERT_TRUE(Eventually([&] { return started == 2; }));

  std::atomic<bool> third_returned{false}, third_ran{false};
  // The third call blocks its caller, so it needs its own thread. On the test thread it would wait
  // for a release that could never come.
  std::thread caller([&] {
    Loom::RunAsync([&] { third_ran = true; });
    third_returned = true;
  });
  // Gives the caller time to reach RunAsync and return from it if the cap did not hold.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(third_returned);
  EXPECT_EQ(Loom::numThreads.load(), 2);
  release_first = true;
  EXPECT_TRUE(Eventually([&] { return third_returned && third_ran; }));
  caller.join();
  release_second = true;
  // The workers use this test's local flags by reference, so they must be done before it returns.
  EXPECT_TRUE(Eventually([] { return Loom::numThreads == 0; }));
}

TEST_F(LoomTest, AFailingWorkerActionGivesItsSlotBack) {
  // With a single slot, the second RunAsync would wait forever if the first failure kept it.
  Loom::maxThreads = 1;
  // Removes the line from Init, so the count of 3 below covers the worker failures alone.
  capture.Clear();
  for (int i = 0; i < 3; ++i) Loom::RunAsync([] { throw std::runtime_error("download broke"); });
  ASSERT_TRUE(Eventually([] { return Loom::numThreads == 0; }));
  std::atomic<bool> ran_after{false};
  Loom::RunAsync([&] { ran_after = true; });
  EXPECT_TRUE(Eventually([&] { return ran_after.load(); }));
  ASSERT_TRUE(Eventually([&] { return capture.Count() == 3; }));
  for (const std::string& line : capture.Lines())
    EXPECT_EQ(line, "<color=#db4259>[Vestra Error]</color> Loom: a worker action failed: std::runtime_error: download broke");
}
