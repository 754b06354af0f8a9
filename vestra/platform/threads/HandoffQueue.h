// The hand-over of work from any thread to one consuming thread, usually the main thread:
// producers append under a short lock; once per frame (or per round of a worker's loop) the
// consumer takes everything queued so far in one swap, and works through it without the lock.
// The tree's one hand-over mechanism: the dispatcher's queues (services/MainThreadQueue.h), the
// Socket.IO component's received events and acknowledgements, and the web worker's deliveries
// to the main thread and the commands it gets from there (platform/web/Transport.h).
//
//   HandoffQueue<SocketIOEvent> events;      // any thread: events.Push(std::move(ev));
//   std::vector<SocketIOEvent> now;          // main thread, reused every frame:
//   events.TakeAll(now);  for (auto& ev : now) Emit(ev);  now.clear();
//
// TakeAll looks at an atomic flag first, so a frame with nothing queued takes no lock and a
// producer never waits for a frame that merely looks. A consumer without a frame of its own (a
// tool's loop, a test) may sleep in WaitFor until something is queued. After Close, everything
// waiting is dropped and later pushes are dropped too (the consumer is gone). A consumer that
// sleeps between frames has the queue wake it (WakeOnPush, platform/threads/Wakeup.h), so what a
// producer hands over does not wait for the rest of a frame.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "vestra/platform/threads/Wakeup.h"

namespace platform::threads {

// A mutex that spins briefly before it sleeps: the queues hold it for a few nanoseconds, so a
// producer that finds it taken usually gets it a moment later without a trip to the kernel.
class QueueLock {
 public:
  void lock() {
    for (int i = 0; i < 128; ++i) {
      if (_mutex.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    _mutex.lock();
  }
  bool try_lock() { return _mutex.try_lock(); }
  void unlock() { _mutex.unlock(); }

 private:
  std::mutex _mutex;
};

template <class T>
class HandoffQueue {
 public:
  // Any thread. False when the queue is closed (the item is dropped).
  bool Push(T item) {
    bool wake;
    {
      std::lock_guard<QueueLock> hold(_lock);
      if (_closed) return false;
      _items.push_back(std::move(item));
      _queued.store(true, std::memory_order_release);
      wake = _waiters > 0;
    }
    if (wake) _arrived.notify_all();
    if (Wakeup* consumer = _wakeup.load(std::memory_order_acquire)) consumer->Notify();
    return true;
  }

  // Every later push also calls `consumer->Notify()` (nullptr: no more). Set it before the
  // producers start; the Wakeup must outlive the queue's producers.
  void WakeOnPush(Wakeup* consumer) { _wakeup.store(consumer, std::memory_order_release); }

  // The consumer: appends everything queued so far to `into` (which it keeps between frames, so
  // an empty `into` is a swap and the producers get its buffer to fill next). False when
  // nothing was queued.
  bool TakeAll(std::vector<T>& into) {
    if (!_queued.load(std::memory_order_acquire)) return false;
    std::lock_guard<QueueLock> hold(_lock);
    _queued.store(false, std::memory_order_relaxed);
    if (_items.empty()) return false;
    if (into.empty()) {
      into.swap(_items);
    } else {
      for (T& item : _items) into.push_back(std::move(item));
      _items.clear();
    }
    return true;
  }

  // The consumer, when it has nothing else to do: sleeps until something is queued, the queue
  // is closed or `timeout` passes. True when something waits to be taken.
  bool WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<QueueLock> hold(_lock);
    ++_waiters;
    _arrived.wait_for(hold, timeout, [this] { return !_items.empty() || _closed; });
    --_waiters;
    return !_items.empty();
  }

  // Drops what waits (released outside the lock: what it holds may push again).
  void Clear() {
    std::vector<T> dropped;
    std::lock_guard<QueueLock> hold(_lock);
    dropped.swap(_items);
    _queued.store(false, std::memory_order_relaxed);
  }

  // Clear, and refuse later pushes.
  void Close() {
    std::vector<T> dropped;
    {
      std::lock_guard<QueueLock> hold(_lock);
      _closed = true;
      dropped.swap(_items);
      _queued.store(false, std::memory_order_relaxed);
    }
    _arrived.notify_all();
  }

  size_t Size() const {
    std::lock_guard<QueueLock> hold(_lock);
    return _items.size();
  }

 private:
  mutable QueueLock _lock;
  std::vector<T> _items;
  std::atomic<bool> _queued{false};
  std::atomic<Wakeup*> _wakeup{nullptr};
  bool _closed = false;  // guarded by _lock
  int _waiters = 0;      // consumers in WaitFor; guarded by _lock
  std::condition_variable_any _arrived;
};

}  // namespace platform::threads
