#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vestra/platform/engine/Console.h"
#include "vestra/services/MainThreadQueue.h"

using platform::engine::ConsoleCapture;
using platform::engine::LogLevel;
using Vestra::Core::MainThreadQueue;

namespace {

// A queue and a record of what its actions did.
struct QueueFixture : ::testing::Test {
  MainThreadQueue queue;
  std::vector<std::string> ran;
  // Captures the fixture by pointer and the text by copy, so an action can run long after Note
  // returns.
  MainThreadQueue::Action Note(std::string what) {
    return [this, what] { ran.push_back(what); };
  }
};

}  // namespace

TEST_F(QueueFixture, ActionsRunInOrderThenDueDelayedInReverse) {
  queue.QueueAt(1.0, Note("A"));
  queue.QueueAt(1.0, Note("B"));
  queue.QueueAt(0.5, Note("C"));
  queue.QueueAt(2.0, Note("late"));
  queue.Queue(Note("1"));
  queue.Queue(Note("2"));
  // At 0.9 only "C", due at 0.5, joins the immediate actions. "A" and "B" wait for 1.0.
  queue.Drain(0.9);
  EXPECT_EQ(ran, (std::vector<std::string>{"1", "2", "C"}));
  ran.clear();
  queue.Drain(1.0);  // due exactly now
  EXPECT_EQ(ran, (std::vector<std::string>{"B", "A"}));
  ran.clear();
  queue.Drain(1.5);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(queue.PendingDelayed(), 1u);
  queue.Drain(2.0);
  EXPECT_EQ(ran, (std::vector<std::string>{"late"}));
}

TEST_F(QueueFixture, WorkQueuedDuringADrainRunsAtTheNextDrain) {
  queue.Queue([this] {
    ran.push_back("first");
    queue.Queue(Note("queued by first"));
    queue.QueueAt(0.25, Note("delayed by first"));  // due later than this drain's clock
  });
  // Already due at clock 0, so it runs in the first drain, and what it queues still waits for the
  // next.
  queue.QueueAt(0.0, [this] {
    ran.push_back("delayed");
    queue.Queue(Note("queued by delayed"));
  });
  queue.Drain(0.0);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "delayed"}));
  ran.clear();
  queue.Drain(0.25);
  EXPECT_EQ(ran, (std::vector<std::string>{"queued by first", "queued by delayed", "delayed by first"}));
}

TEST_F(QueueFixture, AFailingActionIsLoggedSkippedAndNeverRerun) {
  ConsoleCapture capture;
  queue.Queue(Note("before"));
  queue.Queue([] { throw std::runtime_error("no gold left"); });
  queue.Queue(Note("after"));
  queue.QueueAt(0.0, [] { throw 17; });
  // Due delayed actions run in reverse, so this one runs before the throwing one queued above it.
  // The int failure is therefore logged last.
  queue.QueueAt(0.0, Note("delayed"));
  queue.Drain(0.0);
  EXPECT_EQ(ran, (std::vector<std::string>{"before", "after", "delayed"}));
  EXPECT_EQ(capture.Lines(LogLevel::Error),
            (std::vector<std::string>{
                "<color=#db4259>[Vestra Error]</color> Loom: a main-thread action failed and was "
                "skipped: std::runtime_error: no gold left",
                "<color=#db4259>[Vestra Error]</color> Loom: a main-thread action failed and was "
                "skipped: unknown failure"}));
  ran.clear();
  // The failed actions were removed along with the others, so a later drain neither runs nor logs
  // them again.
  queue.Drain(1.0);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(capture.Count(), 2u);
}

TEST_F(QueueFixture, ProducersOnManyThreadsLoseNothing) {
  constexpr int kThreads = 4, kEach = 20000;
  // A plain int is enough, because the producers only queue the increments and Drain runs them on
  // the test thread.
  int sum = 0;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t)
    producers.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) queue.Queue([&sum] { ++sum; });
    });
  while (sum < kThreads * kEach) {
    // Draining while producers still add mixes both sides on purpose, until all 80000 increments
    // have run.
    queue.Drain(0.0);
    std::this_thread::yield();
  }
  for (auto& p : producers) p.join();
  // With the producers joined, this last drain would push the sum past the total if an action were
  // left over or queued twice.
  queue.Drain(0.0);
  EXPECT_EQ(sum, kThreads * kEach);
}

TEST_F(QueueFixture, AClosedQueueDropsWhatWaitsAndWhatComes) {
  queue.Queue(Note("waiting"));
  queue.QueueAt(0.0, Note("waiting delayed"));
  queue.Close();
  queue.Queue(Note("late"));
  queue.QueueAt(0.0, Note("late delayed"));
  queue.Drain(1.0);
  EXPECT_TRUE(ran.empty());
  // Nothing is pending either, so the actions were discarded and not just held back.
  EXPECT_EQ(queue.PendingActions() + queue.PendingDelayed(), 0u);
}
