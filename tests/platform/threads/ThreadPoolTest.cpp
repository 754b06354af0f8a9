#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "vestra/platform/threads/ThreadPool.h"

using platform::threads::ThreadPool;
using namespace std::chrono_literals;

namespace {

// A gate that jobs wait on until the test opens it.
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  void Wait() const { opened.wait(); }
};

}  // namespace

// Without a limit every job starts at once, each on a worker of its own; with one, jobs beyond
// it wait and then run in the order they were posted.
TEST(ThreadPool, WorkersGrowToTheLimitAndQueuedJobsKeepTheirOrder) {
  {
    Gate gate;  // outlives the pool, whose destructor waits for the jobs that use it
    std::atomic<int> started{0};
    ThreadPool unlimited;
    for (int i = 0; i < 4; ++i) unlimited.Post([&] { ++started; gate.Wait(); });
    for (auto until = std::chrono::steady_clock::now() + 10s; started < 4 && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(1ms);
    EXPECT_EQ(started.load(), 4);
    EXPECT_EQ(unlimited.WorkerCount(), 4u);
    gate.open.set_value();
  }
  std::mutex m;
  std::vector<int> order;
  std::promise<void> done;
  ThreadPool limited({.minWorkers = 1, .maxWorkers = 1});
  EXPECT_EQ(limited.WorkerCount(), 1u);
  for (int i = 0; i < 20; ++i) {
    limited.Post([&, i] {
      std::lock_guard hold(m);
      order.push_back(i);
      if (i == 19) done.set_value();
    });
  }
  ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(limited.WorkerCount(), 1u);
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

// A job that throws is reported with the pool's name, and the worker goes on with the next job.
TEST(ThreadPool, AFailingJobIsReportedAndTheWorkerGoesOn) {
  std::mutex m;
  std::vector<std::string> reports;
  std::promise<void> after;
  ThreadPool pool({.name = "test", .minWorkers = 1, .maxWorkers = 1});
  pool.onFailure = [&](const std::string& name, std::exception_ptr failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      std::lock_guard hold(m);
      reports.push_back(name + ": " + e.what());
    }
  };
  pool.Post([] { throw std::runtime_error("disk gone"); });
  pool.Post([&] { after.set_value(); });
  ASSERT_EQ(after.get_future().wait_for(10s), std::future_status::ready);
  std::lock_guard hold(m);
  EXPECT_EQ(reports, std::vector<std::string>{"test: disk gone"});
}

// Going away: the running job finishes, jobs that have not started are dropped, workers joined.
TEST(ThreadPool, DestructionFinishesRunningJobsAndDropsWaitingOnes) {
  std::atomic<int> ran{0};
  std::promise<void> running;
  {
    ThreadPool pool({.minWorkers = 1, .maxWorkers = 1});
    pool.Post([&] {
      running.set_value();
      std::this_thread::sleep_for(50ms);
      ++ran;
    });
    for (int i = 0; i < 5; ++i) pool.Post([&] { ran += 100; });
    running.get_future().wait();
  }
  EXPECT_EQ(ran.load(), 1);
}
