// A list of callbacks that one side invokes and any number of others add themselves to: the
// tree's one callback list. The engine's events (platform/engine/Event.h), the observables'
// change lists (services/BindableProperty.h), the WebSocket's notifications and the Socket.IO
// client's event handlers are all this list.
//
//   CallbackList<void(int)> changed;
//   auto token = changed.Add([](int v) { ... });      // or: changed += ...
//   auto sub = changed.Subscribe([](int v) { ... });  // removed when `sub` goes away
//   changed.Invoke(5);                                // or: changed(5)
//   changed.Remove(token);                            // or: changed -= token
//
// Order and changes. Callbacks run in the order they were added; an empty one (nullptr, an
// empty std::function) is not added (token 0). A call works on the list as it was when the call
// began: a callback that a callback adds or removes during the call takes effect from the next
// call on (the removed one still gets this call), as with the scripts' delegates. Only a
// Subscription that goes away during a call also keeps this call from its callback: its owner
// is gone.
//
// Failures, the one rule: Invoke catches whatever a callback throws, reports it through the
// failure hook (ReportFailure below, the engine console's exception log in a program with the
// engine) and goes on with the next callback. So every listener hears the event, and the code
// that raised it goes on: Invoke never throws.
// InvokeOrThrow is for the callers whose contract hands the failure back to them: it stops at
// the first callback that throws and rethrows that exception; the callbacks after it are not
// called. An observable's write uses it (the listener's failure reaches the writer), and so
// does the WebSocket's message notification (the failure becomes its error notification).
//
// Threads: every member may be called from any thread, also from inside a callback. Callbacks
// run on the invoking thread, without the list's lock held.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "vestra/platform/callbacks/Callback.h"

namespace platform::callbacks {

// The failure hook: what a callback run by Invoke threw, as its text (what(), or "unknown
// exception"). Called on the invoking thread; it must not throw.
using FailureReport = void (*)(std::string_view what);

// Installs `report` (nullptr: the default, one line on standard error) and returns the hook that
// was installed. The engine's console installs its exception log (platform/engine/Console.cpp).
FailureReport SetFailureReport(FailureReport report);

// Hands a failure to the installed hook.
void ReportFailure(std::string_view what);

// Removes the callback it was made for when it goes away (or at Release). Outliving its list is
// fine.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> remove) : remove_(std::move(remove)) {}
  Subscription(Subscription&& o) noexcept : remove_(std::exchange(o.remove_, {})) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      Release();
      remove_ = std::exchange(o.remove_, {});
    }
    return *this;
  }
  ~Subscription() { Release(); }
  void Release() {
    if (remove_) std::exchange(remove_, {})();
  }

 private:
  std::function<void()> remove_;
};

template <class Signature>
class CallbackList;

template <class... Args>
class CallbackList<void(Args...)> {
 public:
  using Handler = std::function<void(Args...)>;
  using Token = uint64_t;

  CallbackList() = default;
  // Subscriptions and running calls refer to the list itself: it is not copied or moved.
  CallbackList(const CallbackList&) = delete;
  CallbackList& operator=(const CallbackList&) = delete;

  // Adds `callback` at the end; returns the token that removes it (0 for an empty callback,
  // which is not added).
  Token Add(Callback<void(Args...)> callback) { return Append(std::move(callback), nullptr); }
  Token operator+=(Callback<void(Args...)> callback) { return Add(std::move(callback)); }

  // Adds `callback` for as long as the returned Subscription lives.
  [[nodiscard]] Subscription Subscribe(Callback<void(Args...)> callback) {
    auto live = std::make_shared<std::atomic<bool>>(true);
    Token token = Append(std::move(callback), live);
    if (token == 0) return {};
    return Subscription([state = std::weak_ptr<State>(state_), token, live] {
      live->store(false, std::memory_order_release);
      if (auto s = state.lock()) Erase(*s, [token](const Entry& e) { return e.token == token; });
    });
  }

  // Removes what `token` added; false when it is not (or no longer) in the list.
  bool Remove(Token token) {
    return token != 0 && Erase(*state_, [token](const Entry& e) { return e.token == token; });
  }
  bool operator-=(Token token) { return Remove(token); }
  // Removes the first entry that is `callback` (the same callback: Callback.h); false when none is.
  bool RemoveFirst(const Callback<void(Args...)>& callback) {
    return callback && Erase(*state_, [&callback](const Entry& e) { return e.callback == callback; });
  }
  void Clear() {
    std::shared_ptr<const List> dropped;  // released outside the lock
    std::lock_guard<std::mutex> hold(state_->lock);
    dropped = std::move(state_->list);
  }

  size_t Count() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->list ? state_->list->size() : 0;
  }
  bool Empty() const { return Count() == 0; }
  explicit operator bool() const { return !Empty(); }

  // Calls every callback in order; failures are reported and the rest still run (see above).
  void Invoke(const Args&... args) const {
    std::shared_ptr<const List> list = Snapshot();
    if (!list) return;
    for (const Entry& entry : *list) {
      if (entry.live && !entry.live->load(std::memory_order_acquire)) continue;
      try {
        entry.callback(args...);
      } catch (const std::exception& failure) {
        ReportFailure(failure.what());
      } catch (...) {
        ReportFailure("unknown exception");
      }
    }
  }
  void operator()(const Args&... args) const { Invoke(args...); }

  // Calls every callback in order until one throws; that exception reaches the caller.
  void InvokeOrThrow(const Args&... args) const {
    std::shared_ptr<const List> list = Snapshot();
    if (!list) return;
    for (const Entry& entry : *list) {
      if (entry.live && !entry.live->load(std::memory_order_acquire)) continue;
      entry.callback(args...);
    }
  }

 private:
  struct Entry {
    Token token;
    Callback<void(Args...)> callback;
    std::shared_ptr<const std::atomic<bool>> live;  // Subscribe's: false once the Subscription went
  };
  using List = std::vector<Entry>;
  struct State {
    std::mutex lock;
    std::shared_ptr<const List> list;  // null when empty; replaced, never changed in place
    Token last = 0;
  };

  Token Append(Callback<void(Args...)> callback, std::shared_ptr<const std::atomic<bool>> live) {
    if (!callback) return 0;
    std::lock_guard<std::mutex> hold(state_->lock);
    auto next = std::make_shared<List>(state_->list ? *state_->list : List{});
    next->push_back(Entry{++state_->last, std::move(callback), std::move(live)});
    state_->list = std::move(next);
    return state_->last;
  }

  template <class Match>
  static bool Erase(State& state, Match match) {
    std::shared_ptr<const List> dropped;  // the old list is released outside the lock
    std::lock_guard<std::mutex> hold(state.lock);
    if (!state.list) return false;
    for (size_t i = 0; i < state.list->size(); ++i) {
      if (!match((*state.list)[i])) continue;
      auto next = std::make_shared<List>(*state.list);
      next->erase(next->begin() + std::ptrdiff_t(i));
      dropped = std::exchange(state.list, next->empty() ? nullptr : std::move(next));
      return true;
    }
    return false;
  }

  std::shared_ptr<const List> Snapshot() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->list;
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform::callbacks
