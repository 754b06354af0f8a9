// The layer under a ws:// connection's WebSocket stream: writes are gathered and go to the
// socket together, one socket write for everything that was queued while the previous one was
// under way. The WebSocket stream writes every frame with a write of its own; a burst of small
// frames (a game sending many events at once) thus costs one system call per burst instead of
// one per frame. Reads pass straight through.
//
// A write completes (on the executor, never inside the call) as soon as its bytes are queued;
// a failure of the socket write is reported to every write after it and ends the connection's
// reads through the closed socket. The closing handshake's teardown waits until everything
// queued has been written. Internal to platform/websocket.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace platform::websocket::detail {

namespace beast = boost::beast;
namespace asio = boost::asio;

class CoalescingStream {
 public:
  using next_layer_type = beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;

  template <class Executor>
  explicit CoalescingStream(const Executor& executor) : next_(executor), state_(std::make_shared<State>()) {}
  ~CoalescingStream() { state_->alive = false; }
  CoalescingStream(CoalescingStream&&) = default;

  next_layer_type& next_layer() { return next_; }
  const next_layer_type& next_layer() const { return next_; }
  executor_type get_executor() { return next_.get_executor(); }

  template <class MutableBufferSequence, class ReadHandler>
  auto async_read_some(const MutableBufferSequence& buffers, ReadHandler&& handler) {
    return next_.async_read_some(buffers, std::forward<ReadHandler>(handler));
  }

  template <class ConstBufferSequence, class WriteHandler>
  auto async_write_some(const ConstBufferSequence& buffers, WriteHandler&& handler) {
    return asio::async_initiate<WriteHandler, void(beast::error_code, std::size_t)>(
        [this](auto done, const ConstBufferSequence& data) {
          beast::error_code failed = state_->error;
          std::size_t size = 0;
          if (!failed) {
            for (auto piece : beast::buffers_range_ref(data)) {
              state_->pending.append(static_cast<const char*>(piece.data()), piece.size());
              size += piece.size();
            }
            Flush();
          }
          asio::post(get_executor(), [done = std::move(done), failed, size]() mutable { done(failed, size); });
        },
        handler, buffers);
  }

  // Runs `then` once everything queued has been written (or the writing failed).
  void WhenWritten(std::function<void()> then) {
    if (state_->error || (!state_->flushing && state_->pending.empty())) return then();
    state_->drained = std::move(then);
  }

 private:
  struct State {
    std::string pending;   // queued, not yet handed to the socket
    std::string writing;   // being written
    bool flushing = false;
    bool alive = true;
    beast::error_code error;
    std::function<void()> drained;
  };

  void Flush() {
    if (state_->flushing || state_->pending.empty() || state_->error) return;
    state_->flushing = true;
    state_->writing.swap(state_->pending);
    auto state = state_;
    asio::async_write(next_, asio::buffer(state->writing), [this, state](beast::error_code ec, std::size_t) {
      state->flushing = false;
      state->writing.clear();
      if (ec) state->error = ec;
      if (!state->alive) return;
      if (!ec) Flush();
      if ((ec || (!state->flushing && state->pending.empty())) && state->drained) {
        auto then = std::move(state->drained);
        state->drained = nullptr;
        then();
      }
    });
  }

  next_layer_type next_;
  std::shared_ptr<State> state_;
};

// The closing handshake's end: after what is queued has gone out, the TCP stream's own teardown.
inline void teardown(beast::role_type role, CoalescingStream& stream, beast::error_code& ec) {
  using boost::beast::teardown;
  teardown(role, stream.next_layer(), ec);
}

template <class TeardownHandler>
void async_teardown(beast::role_type role, CoalescingStream& stream, TeardownHandler&& handler) {
  // std::function needs a copyable callable; the handler may move only.
  auto held = std::make_shared<std::decay_t<TeardownHandler>>(std::forward<TeardownHandler>(handler));
  stream.WhenWritten([role, &stream, held] {
    using boost::beast::async_teardown;
    async_teardown(role, stream.next_layer(), std::move(*held));
  });
}

}  // namespace platform::websocket::detail
