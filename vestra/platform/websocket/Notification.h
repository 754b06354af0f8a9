// A list of subscribers that one side raises and any number of others listen to, from any thread.
//
//   Notification<const std::string&> message;
//   int id = message.Subscribe([](const std::string& text) { ... });
//   message.Raise("hello");           // calls every subscriber in subscription order
//   message.Unsubscribe(id);
//
// Raising takes a snapshot of the subscriber list, so a subscriber may subscribe or unsubscribe
// (itself included) while it runs; the change applies to the next Raise.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::websocket {

template <class... Args>
class Notification {
 public:
  using Handler = std::function<void(Args...)>;

  int Subscribe(Handler handler) {
    std::lock_guard lock(lock_);
    auto next = std::make_shared<List>(list_ ? *list_ : List{});
    next->emplace_back(++lastId_, std::move(handler));
    list_ = std::move(next);
    return lastId_;
  }

  void Unsubscribe(int id) {
    std::lock_guard lock(lock_);
    if (!list_) return;
    auto next = std::make_shared<List>();
    for (const auto& entry : *list_)
      if (entry.first != id) next->push_back(entry);
    list_ = std::move(next);
  }

  void Clear() {
    std::lock_guard lock(lock_);
    list_.reset();
  }

  bool Empty() const {
    std::lock_guard lock(lock_);
    return !list_ || list_->empty();
  }

  void Raise(Args... args) const {
    std::shared_ptr<const List> snapshot;
    {
      std::lock_guard lock(lock_);
      snapshot = list_;
    }
    if (!snapshot) return;
    for (const auto& entry : *snapshot) entry.second(args...);
  }

 private:
  using List = std::vector<std::pair<int, Handler>>;
  mutable std::mutex lock_;
  std::shared_ptr<const List> list_;
  int lastId_ = 0;
};

}  // namespace platform::websocket
