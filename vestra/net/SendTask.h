// The awaitable result of an asynchronous send (EmitAsync, EmitMessageAsync, EmitPacketAsync).
//
//   SendTask sent = socket.EmitAsync("chat");
//   co_await sent;                    // in a routine: resumes in the first frame after it is done
//   if (!sent.Result()) ...           // false: the send failed or the connection dropped first
//
// IsDone() is true once the transport reported the send, or as soon as the component's main
// thread has seen the connection down (the result is then false). Wait() blocks, polling every
// 10 milliseconds, for callers outside routines.
#pragma once

#include <atomic>
#include <memory>

namespace Vestra::Net {

class SendTask {
 public:
  struct State {
    std::atomic<bool> done{false};
    std::atomic<bool> result{false};
    std::atomic<int> outcome{-1};  // -1 open, 0 false, 1 true: fixed by the first IsDone() that is true
  };

  SendTask(std::shared_ptr<State> state, std::shared_ptr<const std::atomic<bool>> connected)
      : state_(std::move(state)), connected_(std::move(connected)) {}

  bool IsDone() const;
  // The send result; false until done, and false when the connection dropped before it.
  bool Result() const { return IsDone() && state_->outcome.load() == 1; }
  bool Wait() const;

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<const std::atomic<bool>> connected_;
};

}  // namespace Vestra::Net
