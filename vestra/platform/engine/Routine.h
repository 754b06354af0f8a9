// Routines: C++20 coroutines that suspend and resume once per frame.
//
//   Routine Blink(SceneObject* lamp) {
//     for (;;) {
//       lamp->SetActive(!lamp->activeSelf());
//       co_await WaitSeconds{0.5};              // game time (scaled)
//     }
//   }
//   behaviour->StartRoutine(Blink(lamp));
//
// A function returning Routine is a routine. Nothing runs until it is started (Behaviour::
// StartRoutine, or StartRoutine below for routines without an owner); starting runs it at once up
// to its first co_await. Suspended routines are resumed in the routine step of the frame loop,
// after the late per-frame callbacks, in the order they were started.
//
// What a routine can await:
//   co_await NextFrame{};                   the routine step of the next frame
//   co_await WaitSeconds{s};                until game time has advanced by s (time scale applies)
//   co_await WaitRealSeconds{s};            until real time has advanced by s
//   co_await WaitUntil{[&] { return ...; }};  until the predicate is true (checked at once, then
//                                           once per frame)
//   co_await OtherRoutine(...);             runs a nested routine to its end; its exception is
//                                           rethrown here
//   co_await handle;                        a RoutineHandle: until that routine has finished
//   co_await pollable;                      anything with `bool IsDone()` (a Pollable: requests,
//                                           message boxes, scene loads...), by reference, pointer
//                                           or shared_ptr. Done at once means no suspension;
//                                           otherwise IsDone() is polled once per frame.
//
// An exception that escapes a routine is logged (Console::LogException) and ends it.
//
// Give a routine what it needs as parameters: they are copied into the coroutine frame. Reference
// parameters and the captures of a lambda routine are not, and a lambda object usually dies
// before its routine resumes, so write lambda routines without captures:
//   StartRoutine([](Ref<Door> door) -> Routine { co_await WaitSeconds{1}; if (door) door->Open(); }(door));
// Main thread only.
#pragma once

#include <concepts>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform::engine {

class Behaviour;

// Anything the routine step can poll once per frame.
template <class T>
concept Pollable = requires(T& t) {
  { t.IsDone() } -> std::convertible_to<bool>;
};

struct NextFrame {};
struct WaitSeconds {
  double seconds;
};
struct WaitRealSeconds {
  double seconds;
};
struct WaitUntil {
  std::function<bool()> predicate;
};

namespace detail {
struct RoutineState;
// Parks the routine on `poll`; the routine step resumes `resume` once poll() is true.
void SuspendRoutine(RoutineState* state, std::coroutine_handle<> resume, std::function<bool()> poll);
std::function<bool()> NextFramePoll();
std::function<bool()> GameTimePoll(double seconds);
std::function<bool()> RealTimePoll(double seconds);
}  // namespace detail

class Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  // Parks the coroutine on a poll function.
  struct PollAwaiter {
    std::function<bool()> poll;
    bool ready = false;
    bool await_ready() const noexcept { return ready; }
    void await_suspend(Handle h) { detail::SuspendRoutine(h.promise().state, h, std::move(poll)); }
    void await_resume() const noexcept {}
  };

  // Runs a nested routine on the same state; resumes the parent when it finishes.
  struct NestedAwaiter {
    Handle child;
    ~NestedAwaiter() {
      if (child) child.destroy();
    }
    NestedAwaiter(Handle h) : child(h) {}
    NestedAwaiter(NestedAwaiter&& o) noexcept : child(std::exchange(o.child, {})) {}
    bool await_ready() const noexcept { return !child || child.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) {
      child.promise().state = parent.promise().state;
      child.promise().continuation = parent;
      return child;
    }
    void await_resume() {
      if (child && child.promise().error) std::rethrow_exception(child.promise().error);
    }
  };

  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle h) noexcept {
      auto next = h.promise().continuation;
      return next ? next : std::noop_coroutine();
    }
    void await_resume() const noexcept {}
  };

  struct promise_type {
    detail::RoutineState* state = nullptr;
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }

    PollAwaiter await_transform(NextFrame) { return {detail::NextFramePoll()}; }
    PollAwaiter await_transform(WaitSeconds w) { return {detail::GameTimePoll(w.seconds)}; }
    PollAwaiter await_transform(WaitRealSeconds w) { return {detail::RealTimePoll(w.seconds)}; }
    PollAwaiter await_transform(WaitUntil w) {
      bool ready = !w.predicate || w.predicate();
      return {std::move(w.predicate), ready};
    }
    NestedAwaiter await_transform(Routine&& nested) { return {nested.Release()}; }

    // A Pollable by reference: it must outlive the co_await (a temporary in the co_await
    // expression does).
    template <class P>
      requires Pollable<std::remove_cvref_t<P>>
    PollAwaiter await_transform(P&& pollable) {
      auto* p = &pollable;
      bool ready = p->IsDone();
      return {[p] { return bool(p->IsDone()); }, ready};
    }
    template <class P>
      requires Pollable<P>
    PollAwaiter await_transform(P* pollable) {
      bool ready = !pollable || pollable->IsDone();
      return {[pollable] { return bool(pollable->IsDone()); }, ready};
    }
    template <class P>
      requires Pollable<P>
    PollAwaiter await_transform(std::shared_ptr<P> pollable) {
      bool ready = !pollable || pollable->IsDone();
      return {[pollable] { return bool(pollable->IsDone()); }, ready};
    }
  };

  Routine() = default;
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  ~Routine() {
    if (handle_) handle_.destroy();
  }
  explicit operator bool() const { return bool(handle_); }

  // Hands over the coroutine frame (the caller destroys it).
  Handle Release() { return std::exchange(handle_, {}); }

 private:
  explicit Routine(Handle h) : handle_(h) {}
  Handle handle_;
};

// A started routine. Copyable; awaitable by other routines (Pollable).
class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::shared_ptr<detail::RoutineState> state) : state_(std::move(state)) {}
  // Finished, stopped, or never started.
  bool IsDone() const;
  // Stops it; its frame (and the locals in it) are destroyed.
  void Stop() const;
  bool operator==(const RoutineHandle& o) const { return state_ == o.state_; }
  const std::shared_ptr<detail::RoutineState>& state() const { return state_; }

 private:
  std::shared_ptr<detail::RoutineState> state_;
};

// Starts a routine that belongs to no behaviour; it runs until it ends, is stopped, or
// Engine::Reset.
RoutineHandle StartRoutine(Routine routine);

}  // namespace platform::engine
