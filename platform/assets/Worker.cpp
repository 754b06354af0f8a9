#include "platform/assets/Worker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::assets {
namespace {

class Pool {
 public:
  Pool() {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void Push(std::function<void()> job) {
    bool sleeping;
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      pending_.store(jobs_.size(), std::memory_order_relaxed);
      sleeping = sleepers_ > 0;
    }
    // A worker that is still spinning picks the job up by itself; only a sleeping one costs a wake.
    if (sleeping) wake_.notify_one();
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> job;
      SpinForWork();
      {
        std::unique_lock lock(mutex_);
        ++sleepers_;
        wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        --sleepers_;
        if (jobs_.empty()) return;  // stopping, nothing left
        job = std::move(jobs_.front());
        jobs_.pop_front();
        pending_.store(jobs_.size(), std::memory_order_relaxed);
      }
      try {
        job();
      } catch (...) {
        // Jobs report their own failures through their shared state.
      }
    }
  }
  // Jobs tend to come in bursts spread over a frame: a worker that has just finished one looks for
  // the next for a short while before it sleeps, so a burst costs no wake-up per job.
  void SpinForWork() {
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    while (pending_.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<size_t> pending_{0};  // jobs_.size(), readable without the lock
  int sleepers_ = 0;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

void RunOnWorker(std::function<void()> job) {
  static Pool pool;
  pool.Push(std::move(job));
}

}  // namespace platform::assets
