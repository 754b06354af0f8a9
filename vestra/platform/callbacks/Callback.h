// A callback with an identity, so that the one given to a list can be found and removed again.
//
//   Callback<void(const SocketIOEvent&)> onNews = [](const SocketIOEvent& e) { ... };
//   socket.On("news", onNews);
//   socket.Off("news", onNews);        // copies of one Callback are the same callback
//
// Callbacks made from the same plain function are also the same callback (like two delegates
// of one method); two callbacks made from lambdas are different even when the code is equal.
// One made from nothing (nullptr, an empty std::function, a null function pointer) is empty:
// false, and calling it does nothing.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform::callbacks {

namespace detail {
// Callables that can hold nothing: pointers and std::function.
template <class T>
inline constexpr bool kMayBeEmpty = std::is_pointer_v<T> || std::is_member_pointer_v<T>;
template <class R, class... A>
inline constexpr bool kMayBeEmpty<std::function<R(A...)>> = true;
}  // namespace detail

template <class Signature>
class Callback;

template <class... Args>
class Callback<void(Args...)> {
 public:
  Callback() = default;
  Callback(std::nullptr_t) {}
  template <class F>
    requires(!std::same_as<std::decay_t<F>, Callback> && !std::same_as<std::decay_t<F>, std::nullptr_t> &&
             std::invocable<std::decay_t<F>&, Args...>)
  Callback(F&& f) {  // NOLINT: any callable converts, as a delegate does
    using D = std::decay_t<F>;
    if constexpr (detail::kMayBeEmpty<D>)
      if (!f) return;
    fn_ = std::make_shared<const std::function<void(Args...)>>(std::forward<F>(f));
    if constexpr (std::is_pointer_v<D> && std::is_function_v<std::remove_pointer_t<D>>)
      key_ = reinterpret_cast<const void*>(f);
    else
      key_ = fn_.get();
  }

  void operator()(Args... args) const {
    if (fn_) (*fn_)(std::forward<Args>(args)...);
  }
  explicit operator bool() const { return fn_ != nullptr; }
  bool operator==(const Callback& other) const { return key_ == other.key_; }

 private:
  std::shared_ptr<const std::function<void(Args...)>> fn_;
  const void* key_ = nullptr;
};

}  // namespace platform::callbacks
