// A subscribable list of callbacks.
//
//   int id = SceneManager::sceneLoaded.Add([](Scene* s, LoadSceneMode) { ... });
//   SceneManager::sceneLoaded.Remove(id);
//   auto sub = SceneManager::sceneLoaded.Subscribe(...);   // removed when `sub` goes away
//
// Invoke calls the handlers present when it starts, in the order they were added; a handler
// removed meanwhile is skipped, one added meanwhile waits for the next Invoke. An exception from
// a handler is logged (Console::LogException) and the others still run. Main thread only.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "vestra/platform/engine/Console.h"

namespace platform::engine {

// Removes its handler when destroyed.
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

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  int Add(Handler handler) {
    int id = next_++;
    handlers_->push_back(Entry{id, std::make_shared<Handler>(std::move(handler))});
    return id;
  }
  void Remove(int id) {
    std::erase_if(*handlers_, [id](const Entry& e) { return e.id == id; });
  }
  [[nodiscard]] Subscription Subscribe(Handler handler) {
    int id = Add(std::move(handler));
    std::weak_ptr<std::vector<Entry>> list = handlers_;
    return Subscription([list, id] {
      if (auto l = list.lock()) std::erase_if(*l, [id](const Entry& e) { return e.id == id; });
    });
  }
  void Clear() { handlers_->clear(); }
  size_t size() const { return handlers_->size(); }

  void Invoke(Args... args) const {
    std::vector<Entry> snapshot = *handlers_;
    for (const Entry& e : snapshot) {
      if (!Contains(e.id)) continue;
      try {
        (*e.handler)(args...);
      } catch (const std::exception& ex) {
        Console::LogException(ex.what());
      } catch (...) {
        Console::LogException("unknown exception");
      }
    }
  }

 private:
  struct Entry {
    int id;
    std::shared_ptr<Handler> handler;
  };
  bool Contains(int id) const {
    for (const Entry& e : *handlers_)
      if (e.id == id) return true;
    return false;
  }
  std::shared_ptr<std::vector<Entry>> handlers_ = std::make_shared<std::vector<Entry>>();
  int next_ = 1;
};

}  // namespace platform::engine
