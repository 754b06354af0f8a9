#include "vestra/platform/threads/ThreadPool.h"

#include <cstdio>

namespace platform::threads {

namespace {

std::string WhatOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception that is no std::exception";
  }
}

}  // namespace

ThreadPool& ThreadPool::Shared() {
  static ThreadPool pool(Options{.name = "shared"});
  return pool;
}

ThreadPool::ThreadPool(Options options) : options_(std::move(options)) {
  std::lock_guard hold(lock_);
  for (size_t i = 0; i < options_.minWorkers; ++i) workers_.emplace_back([this] { Work(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard hold(lock_);
    stopping_ = true;
    jobs_.clear();
    pending_.store(0, std::memory_order_relaxed);
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void ThreadPool::Post(Job job) {
  std::unique_lock hold(lock_);
  jobs_.push_back(std::move(job));
  pending_.store(jobs_.size(), std::memory_order_relaxed);
  if (free_ < jobs_.size() && (options_.maxWorkers == 0 || workers_.size() < options_.maxWorkers)) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (...) {
      jobs_.pop_back();
      pending_.store(jobs_.size(), std::memory_order_relaxed);
      throw;
    }
  }
  const bool wake = sleeping_ > 0;
  hold.unlock();
  // A worker that is still spinning picks the job up by itself; only a sleeping one costs a wake.
  if (wake) wake_.notify_one();
}

size_t ThreadPool::WorkerCount() const {
  std::lock_guard hold(lock_);
  return workers_.size();
}

void ThreadPool::SpinForWork() {
  if (options_.spin.count() <= 0) return;
  auto until = std::chrono::steady_clock::now() + options_.spin;
  while (pending_.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
}

void ThreadPool::Report(std::exception_ptr failure) {
  if (onFailure) {
    try {
      onFailure(options_.name, failure);
      return;
    } catch (...) {
      // a failing reporter falls back to the default line
    }
  }
  std::fprintf(stderr, "vestra: a job of the %s pool failed: %s\n", options_.name.c_str(), WhatOf(failure).c_str());
}

void ThreadPool::Work() {
  std::unique_lock hold(lock_);
  ++free_;
  for (;;) {
    if (jobs_.empty() && !stopping_) {
      hold.unlock();
      SpinForWork();
      hold.lock();
      ++sleeping_;
      wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
      --sleeping_;
    }
    if (stopping_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    pending_.store(jobs_.size(), std::memory_order_relaxed);
    --free_;
    hold.unlock();
    try {
      job();
    } catch (...) {
      Report(std::current_exception());
    }
    job = nullptr;  // release what the job captured before waiting again
    hold.lock();
    ++free_;
  }
}

}  // namespace platform::threads
