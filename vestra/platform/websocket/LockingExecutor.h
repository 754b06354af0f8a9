// An executor that runs every function it is given while holding one recursive mutex: a strand
// that another thread can also enter, synchronously, by taking the mutex itself.
//
// A connection's stream, resolver and timers use it, so every handler of the connection (also
// the intermediate steps of composed operations) runs under the connection's lock on the I/O
// thread. A sender on another thread takes the same lock and starts its write right there: the
// frame goes to the socket during the call instead of waiting for the I/O thread to wake up.
// Internal to platform/websocket.
#pragma once

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>

namespace platform::websocket::detail {

template <class Inner>
class LockingExecutor {
 public:
  LockingExecutor(Inner inner, std::shared_ptr<std::recursive_mutex> lock) noexcept
      : inner_(std::move(inner)), lock_(std::move(lock)) {}

  template <class Property>
  auto query(const Property& property) const
      -> decltype(boost::asio::query(std::declval<const Inner&>(), property)) {
    return boost::asio::query(inner_, property);
  }

  template <class Property>
  auto require(const Property& property) const
      -> LockingExecutor<std::decay_t<decltype(boost::asio::require(std::declval<const Inner&>(), property))>> {
    return {boost::asio::require(inner_, property), lock_};
  }

  template <class Property>
  auto prefer(const Property& property) const
      -> LockingExecutor<std::decay_t<decltype(boost::asio::prefer(std::declval<const Inner&>(), property))>> {
    return {boost::asio::prefer(inner_, property), lock_};
  }

  template <class Function>
  void execute(Function&& f) const {
    boost::asio::execution::execute(inner_, [lock = lock_, f = std::forward<Function>(f)]() mutable {
      std::lock_guard hold(*lock);
      std::move(f)();
    });
  }

  friend bool operator==(const LockingExecutor& a, const LockingExecutor& b) noexcept {
    return a.inner_ == b.inner_ && a.lock_ == b.lock_;
  }
  friend bool operator!=(const LockingExecutor& a, const LockingExecutor& b) noexcept { return !(a == b); }

 private:
  Inner inner_;
  std::shared_ptr<std::recursive_mutex> lock_;
};

}  // namespace platform::websocket::detail
