#include "vestra/services/MainThreadQueue.h"

#include <algorithm>
#include <exception>
#include <string>

#include "vestra/services/Log.h"
#include "vestra/services/TextOf.h"

namespace Vestra::Core {

// What another thread queues wakes a main thread that sleeps out its frame (Engine::WaitForNextFrame).
MainThreadQueue::MainThreadQueue() { _actions.WakeOnPush(&platform::threads::Wakeup::Main()); }

void MainThreadQueue::Queue(Action action) { _actions.Push(std::move(action)); }

void MainThreadQueue::QueueAt(double dueTime, Action action) {
  std::lock_guard<platform::threads::QueueLock> hold(_delayedLock);
  if (!_closed) _delayed.push_back({dueTime, std::move(action)});
}

void MainThreadQueue::Close() {
  _actions.Close();
  std::vector<DelayedQueueItem> delayed;
  {
    std::lock_guard<platform::threads::QueueLock> hold(_delayedLock);
    _closed = true;
    delayed.swap(_delayed);
  }
  // `delayed` is released here, outside the lock: what it captures may queue.
}

void MainThreadQueue::RunGuarded(Action& action) {
  try {
    if (action) action();
  } catch (...) {
    Log::PrintError("Loom: a main-thread action failed and was skipped: " +
                    TextOfException(std::current_exception()));
  }
}

void MainThreadQueue::Drain(double now) {
  // The working copy is empty here, so taking the whole queue is a swap; the producers get the
  // copy's buffer, with the capacity of an earlier frame, to fill next.
  if (_actions.TakeAll(curActions)) {
    for (Action& action : curActions) RunGuarded(action);
    curActions.clear();
  }

  {
    std::lock_guard<platform::threads::QueueLock> hold(_delayedLock);
    if (!_delayed.empty()) {
      for (size_t i = _delayed.size(); i-- > 0;)
        if (_delayed[i].time <= now) curDelayeds.push_back(std::move(_delayed[i]));
      if (!curDelayeds.empty())
        std::erase_if(_delayed, [now](const DelayedQueueItem& item) { return item.time <= now; });
    }
  }
  if (!curDelayeds.empty()) {
    for (DelayedQueueItem& item : curDelayeds) RunGuarded(item.action);
    curDelayeds.clear();
  }
}

size_t MainThreadQueue::PendingActions() const { return _actions.Size(); }

size_t MainThreadQueue::PendingDelayed() const {
  std::lock_guard<platform::threads::QueueLock> hold(_delayedLock);
  return _delayed.size();
}

}  // namespace Vestra::Core
