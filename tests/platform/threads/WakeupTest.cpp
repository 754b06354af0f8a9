#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vestra/platform/threads/HandoffQueue.h"
#include "vestra/platform/threads/Wakeup.h"

using platform::threads::HandoffQueue;
using platform::threads::Wakeup;
using namespace std::chrono_literals;

namespace {
// Far enough that a wait which is not woken fails the test instead of passing by time.
Wakeup::TimePoint AnHourFromNow() { return std::chrono::steady_clock::now() + 1h; }
}  // namespace

TEST(Wakeup, ANotifyBeforeTheWaitIsKeptAndTakenOnce) {
  Wakeup wakeup;
  EXPECT_FALSE(wakeup.WaitUntil(std::chrono::steady_clock::now())) << "nothing pending: the deadline ends it";
  wakeup.Notify();
  wakeup.Notify();
  EXPECT_TRUE(wakeup.WaitUntil(AnHourFromNow()));
  EXPECT_FALSE(wakeup.Take()) << "two notifies before a wait are one wake";
  wakeup.Notify();
  EXPECT_TRUE(wakeup.Take());
  EXPECT_FALSE(wakeup.WaitUntil(std::chrono::steady_clock::now()));
}

// Another thread's notify ends a wait whose deadline is an hour away, round after round (a lost
// wake-up would hang here until the test's time-out).
TEST(Wakeup, AnotherThreadWakesTheSleeperEveryRound) {
  Wakeup wakeup, back;
  constexpr int kRounds = 200;
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      wakeup.Notify();
      ASSERT_TRUE(back.WaitUntil(AnHourFromNow()));
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_TRUE(wakeup.WaitUntil(AnHourFromNow())) << "round " << i;
    back.Notify();
  }
  other.join();
}

// A queue whose consumer sleeps on a Wakeup wakes it with every push.
TEST(Wakeup, AQueueWakesItsConsumerOnPush) {
  Wakeup wakeup;
  HandoffQueue<int> queue;
  queue.WakeOnPush(&wakeup);
  std::thread producer([&] { queue.Push(7); });
  ASSERT_TRUE(wakeup.WaitUntil(AnHourFromNow()));
  producer.join();
  std::vector<int> taken;
  EXPECT_TRUE(queue.TakeAll(taken));
  EXPECT_EQ(taken, std::vector<int>{7});
  queue.WakeOnPush(nullptr);
  queue.Push(8);
  EXPECT_FALSE(wakeup.Take()) << "no wake after WakeOnPush(nullptr)";
}
