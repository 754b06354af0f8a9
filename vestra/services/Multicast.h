// A multicast callback list: targets are called in the order they were added; an empty list
// is the same as none. Adding returns a token that removes exactly that target again.
//
//   Multicast<void(int)> onChange;
//   auto token = onChange += [](int v) { ... };
//   onChange(5);          // calls every target with 5
//   onChange -= token;
//
// A call works on the list as it was when the call began: targets added or removed by a
// target during the call take effect from the next call on. A target that throws ends the
// call there; the failure reaches the caller. Not locked: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Vestra::Core {

template <class Signature>
class Multicast;

template <class... Args>
class Multicast<void(Args...)> {
 public:
  using Target = std::function<void(Args...)>;
  using Token = uint64_t;

  Multicast() = default;
  Multicast(const Multicast&) = delete;
  Multicast& operator=(const Multicast&) = delete;

  // Adds `target` at the end; an empty function is ignored (token 0).
  Token Add(Target target) {
    if (!target) return 0;
    auto next = std::make_shared<List>(list_ ? *list_ : List{});
    next->push_back({++last_token_, std::move(target)});
    list_ = std::move(next);
    return last_token_;
  }
  // Removes the target that `token` added; false when it is not (or no longer) in the list.
  bool Remove(Token token) {
    if (!list_ || token == 0) return false;
    for (size_t i = 0; i < list_->size(); ++i) {
      if ((*list_)[i].token != token) continue;
      auto next = std::make_shared<List>(*list_);
      next->erase(next->begin() + std::ptrdiff_t(i));
      list_ = next->empty() ? nullptr : std::move(next);
      return true;
    }
    return false;
  }
  void Clear() { list_.reset(); }

  Token operator+=(Target target) { return Add(std::move(target)); }
  bool operator-=(Token token) { return Remove(token); }

  bool HasTargets() const { return list_ != nullptr; }
  size_t Count() const { return list_ ? list_->size() : 0; }
  explicit operator bool() const { return HasTargets(); }

  // Calls every target in order with the same arguments.
  void Invoke(const Args&... args) const {
    std::shared_ptr<const List> snapshot = list_;  // keeps the call's list alive and fixed
    if (!snapshot) return;
    for (const Entry& entry : *snapshot) entry.target(args...);
  }
  void operator()(const Args&... args) const { Invoke(args...); }

 private:
  struct Entry {
    Token token;
    Target target;
  };
  using List = std::vector<Entry>;

  std::shared_ptr<const List> list_;  // null when empty; replaced, never changed in place
  Token last_token_ = 0;
};

}  // namespace Vestra::Core
