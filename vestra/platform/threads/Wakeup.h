// A wake-up call for one sleeping thread, usually the main thread between two frames.
//
// The player paces its frames, but the network and the disk must not wait for the next frame:
// when a worker hands the main thread something (a body block, a finished transfer, a result of
// the pool), it calls Notify, and a main thread that sleeps out the rest of its frame in
// WaitUntil wakes at once and runs the next frame early. Main-thread code that has queued work
// for the next frame (a download to start) notifies too, so that frame is not put off either.
//
//   Wakeup::Main().Notify();                           // any thread
//   Wakeup::Main().WaitUntil(frameBegin + 1/60 s);     // the main thread, after its frame
//
// A Notify that comes while nobody waits is kept: the next WaitUntil returns at once (and takes
// it). Notify costs an atomic read when one is already pending, an exchange otherwise, and a
// wake of the sleeper only when there is one.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform::threads {

class Wakeup {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // The main thread's wake-up call, which the engine's frame loop waits on.
  static Wakeup& Main();

  // Any thread: wakes the thread in WaitUntil, or makes the next WaitUntil return at once.
  void Notify();

  // Sleeps until Notify is called or `deadline` passes; true when woken by Notify (including one
  // that came before the call). Either way the call is taken: the next wait sleeps again.
  bool WaitUntil(TimePoint deadline);

  // Forgets a pending Notify without waiting; true when there was one.
  bool Take();

 private:
  std::atomic<bool> _pending{false};
  std::atomic<bool> _sleeping{false};
  std::mutex _mutex;
  std::condition_variable _woken;
};

}  // namespace platform::threads
