// Worker threads for background work: the one pool implementation of the tree, used by the
// dispatcher (Loom::RunAsync, through ThreadPool::Shared) and by the assets layer's asynchronous
// loads (a pool of its own with two workers).
//
//   platform::threads::ThreadPool pool({.minWorkers = 2, .maxWorkers = 2});
//   pool.Post([] { ... });
//
// Policy, the same for every pool:
// - Workers: `minWorkers` start with the pool and stay; more start when a job is posted and no
//   worker is free, up to `maxWorkers` (0: no limit, every job starts at once); beyond that jobs
//   wait in order. Workers stay for later jobs until the pool goes.
// - Idle: a worker that has finished a job looks for the next for `spin` before it sleeps, so a
//   burst of jobs costs no wake-up per job.
// - Failures: a job should report its own failures (through its shared state, a queue, ...). A
//   job that throws anyway is caught; the failure goes to the pool's `onFailure` (by default one
//   line on stderr naming the pool and the failure) and the worker goes on. Never terminates.
// - Exit: the destructor drops jobs that have not started, lets running jobs finish, and joins
//   every worker. Shared() lives until the process exits.
//
// Thread-safe: Post may be called from any thread, also from a job.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::threads {

class ThreadPool {
 public:
  using Job = std::function<void()>;

  struct Options {
    std::string name = "worker";  // for failure reports
    size_t minWorkers = 0;
    size_t maxWorkers = 0;  // 0: no limit
    std::chrono::microseconds spin{50};
  };

  // The process's general pool: no minimum, no limit (callers that need one count their slots).
  static ThreadPool& Shared();

  explicit ThreadPool(Options options);
  ThreadPool() : ThreadPool(Options{}) {}
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues `job`; starts a worker when none is free and the limit allows. Throws what
  // std::thread throws when no thread can be started (the job is then not queued).
  void Post(Job job);
  size_t WorkerCount() const;

  // Sees every failure a job threw; set before posting. Called on the worker thread.
  std::function<void(const std::string& pool, std::exception_ptr failure)> onFailure;

 private:
  void Work();
  void SpinForWork();
  void Report(std::exception_ptr failure);

  const Options options_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::vector<std::thread> workers_;
  size_t free_ = 0;      // workers not running a job (spinning or sleeping)
  size_t sleeping_ = 0;  // of those, waiting on wake_
  std::atomic<size_t> pending_{0};  // jobs_.size(), read without the lock while spinning
  bool stopping_ = false;
};

}  // namespace platform::threads
