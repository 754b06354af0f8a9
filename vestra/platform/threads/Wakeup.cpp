#include "vestra/platform/threads/Wakeup.h"

namespace platform::threads {

Wakeup& Wakeup::Main() {
  static Wakeup main;
  return main;
}

void Wakeup::Notify() {
  // Already pending: the sleeper wakes (or the next wait returns) for that one. Reading first
  // keeps the shared flag's cache line unwritten while many producers push between two frames.
  if (_pending.load(std::memory_order_seq_cst)) return;
  if (_pending.exchange(true, std::memory_order_seq_cst)) return;
  if (!_sleeping.load(std::memory_order_seq_cst)) return;
  // Taking the lock orders this notify after the sleeper's check of _pending, so it cannot miss it.
  { std::lock_guard<std::mutex> hold(_mutex); }
  _woken.notify_one();
}

bool Wakeup::WaitUntil(TimePoint deadline) {
  if (_pending.exchange(false, std::memory_order_acq_rel)) return true;
  std::unique_lock<std::mutex> hold(_mutex);
  _sleeping.store(true, std::memory_order_seq_cst);
  bool woken = _woken.wait_until(hold, deadline, [this] { return _pending.load(std::memory_order_seq_cst); });
  _sleeping.store(false, std::memory_order_relaxed);
  if (woken) _pending.store(false, std::memory_order_relaxed);
  return woken;
}

bool Wakeup::Take() { return _pending.exchange(false, std::memory_order_acq_rel); }

}  // namespace platform::threads
