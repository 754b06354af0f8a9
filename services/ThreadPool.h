// The process's worker threads for background work (the dispatcher's RunAsync).
//
// Post hands a job to an idle worker, or starts a new worker when none is idle, so every job
// starts at once; limiting how many run is the caller's business (Loom counts its slots).
// Workers stay for later jobs. At process exit, jobs still waiting are dropped and the workers
// are joined after their current job. A job must not throw: the pool terminates the process if
// one does, so callers catch what their jobs raise.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Vestra::Core {

class ThreadPool {
 public:
  using Job = std::function<void()>;

  static ThreadPool& Shared();

  ThreadPool() = default;
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void Post(Job job);
  size_t WorkerCount() const;

 private:
  void Work();

  mutable std::mutex _lock;
  std::condition_variable _wake;
  std::deque<Job> _jobs;
  std::vector<std::thread> _workers;
  size_t _idle = 0;
  bool _stopping = false;
};

}  // namespace Vestra::Core
