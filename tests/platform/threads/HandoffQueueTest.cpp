#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "vestra/platform/threads/HandoffQueue.h"

using platform::threads::HandoffQueue;
using namespace std::chrono_literals;

// Several producers hand items over while the consumer takes them round by round: every item
// arrives once, and each producer's items keep their order.
TEST(HandoffQueue, ItemsOfManyProducersArriveOnceInTheirOrder) {
  constexpr int kProducers = 4, kItems = 2000;
  HandoffQueue<std::pair<int, int>> queue;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&queue, p] {
      for (int i = 0; i < kItems; ++i) EXPECT_TRUE(queue.Push({p, i}));
    });
  std::vector<int> next(kProducers, 0);
  std::vector<std::pair<int, int>> now;
  int taken = 0;
  while (taken < kProducers * kItems) {
    if (!queue.TakeAll(now)) {
      queue.WaitFor(1s);
      continue;
    }
    for (auto [p, i] : now) {
      EXPECT_EQ(i, next[p]) << "producer " << p;
      next[p] = i + 1;
    }
    taken += int(now.size());
    now.clear();
  }
  for (auto& t : producers) t.join();
  EXPECT_FALSE(queue.TakeAll(now)) << "nothing twice";
  EXPECT_EQ(next, std::vector<int>(kProducers, kItems));
}

// TakeAll appends to what the consumer still holds; Clear drops what waits; Close drops it and
// refuses later pushes.
TEST(HandoffQueue, TakeAllAppendsClearDropsCloseRefuses) {
  HandoffQueue<int> queue;
  std::vector<int> now{7};
  EXPECT_FALSE(queue.TakeAll(now));
  queue.Push(1);
  queue.Push(2);
  EXPECT_EQ(queue.Size(), 2u);
  EXPECT_TRUE(queue.TakeAll(now));
  EXPECT_EQ(now, (std::vector<int>{7, 1, 2}));
  queue.Push(3);
  queue.Clear();
  EXPECT_FALSE(queue.TakeAll(now));
  EXPECT_TRUE(queue.Push(4));
  queue.Close();
  EXPECT_FALSE(queue.Push(5));
  EXPECT_EQ(queue.Size(), 0u);
  EXPECT_FALSE(queue.WaitFor(10s)) << "a closed queue wakes its consumer at once";
}

// A consumer asleep in WaitFor wakes when an item is pushed (the long timeout is never reached),
// and an item queued before the wait is seen at once.
TEST(HandoffQueue, WaitForWakesOnAPush) {
  HandoffQueue<std::unique_ptr<int>> queue;
  queue.Push(std::make_unique<int>(1));
  EXPECT_TRUE(queue.WaitFor(0ms));
  std::vector<std::unique_ptr<int>> now;
  queue.TakeAll(now);
  std::thread producer([&] { queue.Push(std::make_unique<int>(2)); });
  EXPECT_TRUE(queue.WaitFor(60s));
  producer.join();
  ASSERT_TRUE(queue.TakeAll(now));
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(*now[1], 2);
}
