// The queues behind the dispatcher (services/Loom.h): actions handed to the main thread, now
// or once the game clock reaches a due time, and drained there once per frame.
//
// Any thread queues; only the main thread drains. Each queue has its own lock, held only
// while an entry is appended or while the drain moves entries into its working copy, never
// while an action runs, so an action may queue more work. The immediate queue is a
// platform::threads::HandoffQueue, the tree's one hand-over mechanism.
//
// Drain(now):
//   1. everything queued so far runs, in queuing order (what it queues runs next drain);
//   2. then the delayed entries due at `now` (time <= now) run, in the reverse order of their
//      queuing.
// An action that throws is reported through Log::PrintError and skipped; the drain goes on
// with the next entry and no entry ever runs twice.
#pragma once

#include <functional>
#include <vector>

#include "vestra/platform/threads/HandoffQueue.h"

namespace Vestra::Core {

class MainThreadQueue {
 public:
  using Action = std::function<void()>;

  // Queue from another thread also wakes the main thread's frame loop (platform/threads/Wakeup.h).
  MainThreadQueue();

  // An action with the game-clock time (seconds) at which it becomes due.
  struct DelayedQueueItem {
    double time;
    Action action;
  };

  void Queue(Action action);
  void QueueAt(double dueTime, Action action);

  // Main thread only.
  void Drain(double now);

  // Drops everything waiting; later Queue/QueueAt calls are dropped too (the drainer is gone).
  void Close();

  // Entries waiting (for tests and diagnostics).
  size_t PendingActions() const;
  size_t PendingDelayed() const;

 private:
  static void RunGuarded(Action& action);

  platform::threads::HandoffQueue<Action> _actions;
  mutable platform::threads::QueueLock _delayedLock;
  std::vector<DelayedQueueItem> _delayed;
  bool _closed = false;  // guarded by _delayedLock
  // The drain's working copies, reused every frame.
  std::vector<Action> curActions;
  std::vector<DelayedQueueItem> curDelayeds;
};

}  // namespace Vestra::Core
