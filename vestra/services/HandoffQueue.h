// The hand-over of work from any thread to the main thread: producers append under a short lock;
// once per frame the main thread takes everything queued so far in one swap, and works through
// it without the lock. The one mechanism behind the dispatcher's queues (MainThreadQueue) and
// the Socket.IO component's received events and acknowledgements.
//
//   HandoffQueue<SocketIOEvent> events;      // any thread: events.Push(std::move(ev));
//   std::vector<SocketIOEvent> now;          // main thread, reused every frame:
//   events.TakeAll(now);  for (auto& ev : now) Emit(ev);  now.clear();
//
// TakeAll looks at an atomic flag first, so a frame with nothing queued takes no lock and a
// producer never waits for a frame that merely looks. After Close, everything waiting is dropped
// and later pushes are dropped too (the consumer is gone).
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

namespace Vestra::Core {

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
    std::lock_guard<QueueLock> hold(_lock);
    if (_closed) return false;
    _items.push_back(std::move(item));
    _queued.store(true, std::memory_order_release);
    return true;
  }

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
  }

  size_t Size() const {
    std::lock_guard<QueueLock> hold(_lock);
    return _items.size();
  }

 private:
  mutable QueueLock _lock;
  std::vector<T> _items;
  std::atomic<bool> _queued{false};
  bool _closed = false;  // guarded by _lock
};

}  // namespace Vestra::Core
