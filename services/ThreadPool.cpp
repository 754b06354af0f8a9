/*
 * Runs posted jobs on threads added on demand and kept for reuse; one mutex guards the shared
 * state and is released while a job runs.
 */
#include "services/ThreadPool.h"

namespace Vestra::Core {

ThreadPool& ThreadPool::Shared() {
  static ThreadPool pool;
  return pool;
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> hold(_lock);
    _stopping = true;
    _jobs.clear();
  }
  _wake.notify_all();
  for (std::thread& worker : _workers) worker.join();
}

void ThreadPool::Post(Job job) {
  std::unique_lock<std::mutex> hold(_lock);
  _jobs.push_back(std::move(job));
  // Idle workers may already have jobs waiting for them: with one idle and two queued, a thread is
  // started.
  if (_idle < _jobs.size()) {
    try {
      _workers.emplace_back([this] { Work(); });
    } catch (...) {
      // Still under the lock, so this removes the job just pushed.
      _jobs.pop_back();
      throw;
    }
  }
  hold.unlock();
  _wake.notify_one();
}

size_t ThreadPool::WorkerCount() const {
  std::lock_guard<std::mutex> hold(_lock);
  return _workers.size();
}

void ThreadPool::Work() {
  std::unique_lock<std::mutex> hold(_lock);
  for (;;) {
    ++_idle;
    _wake.wait(hold, [this] { return _stopping || !_jobs.empty(); });
    --_idle;
    if (_stopping) return;
    Job job = std::move(_jobs.front());
    _jobs.pop_front();
    hold.unlock();
    job();
    job = nullptr;  // release what the job captured before waiting again
    hold.lock();
  }
}

}  // namespace Vestra::Core
