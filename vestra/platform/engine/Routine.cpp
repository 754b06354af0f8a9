#include "vestra/platform/engine/Routine.h"

#include "vestra/platform/engine/internal/Lifecycle.h"
#include "vestra/platform/engine/Time.h"

namespace platform::engine {

using detail::DispatchScope;
using detail::Lifecycle;
using detail::RoutineState;
using detail::world;

namespace detail {

void SuspendRoutine(RoutineState* state, std::coroutine_handle<> resume, std::function<bool()> poll) {
  state->current = resume;
  state->poll = std::move(poll);
}

std::function<bool()> NextFramePoll() {
  int64_t target = world().frameCount + 1;
  return [target] { return world().frameCount >= target; };
}

// Within a nanosecond counts as reached: frame times summed in floating point land a hair short.
std::function<bool()> GameTimePoll(double seconds) {
  double due = world().time + seconds;
  return [due] { return world().time >= due - 1e-9; };
}

std::function<bool()> RealTimePoll(double seconds) {
  double due = Time::realtimeSinceStartup() + seconds;
  return [due] { return Time::realtimeSinceStartup() >= due - 1e-9; };
}

RoutineState::~RoutineState() { DestroyFrames(); }

void RoutineState::DestroyFrames() {
  poll = nullptr;
  current = {};
  if (top) std::exchange(top, {}).destroy();  // nested frames live in it and go with it
}

void Lifecycle::Resume(const std::shared_ptr<RoutineState>& s) {
  if (s->done || s->stopped || !s->current) return;
  if (s->owned && !s->owner) {
    s->stopped = true;
    s->DestroyFrames();
    return;
  }
  s->poll = nullptr;
  s->running = true;
  std::coroutine_handle<> h = s->current;
  s->current = {};
  h.resume();
  s->running = false;
  if (s->top && s->top.done()) {
    s->done = true;
    if (auto error = s->top.promise().error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        Console::LogException(e.what());
      } catch (...) {
        Console::LogException("unknown exception in a routine");
      }
    }
    s->DestroyFrames();
  } else if (s->stopped) {
    s->DestroyFrames();
  }
}

void Lifecycle::StopRoutinesOf(Behaviour* b) {
  for (auto& s : world().routines) {
    if (!s->owned || s->done || s->stopped) continue;
    Behaviour* owner = s->owner.Get();
    if (owner && owner != b) continue;
    s->stopped = true;
    if (!s->running) s->DestroyFrames();
  }
}

void Lifecycle::RoutineStep() {
  World& w = world();
  w.routineStep = true;
  // Routines started during the step wait for the next one.
  const size_t n = w.routines.size();
  for (size_t i = 0; i < n && i < w.routines.size(); ++i) {
    // Nothing leaves the list before the end of the step, so the state outlives this pass; a
    // reference is taken only to resume (which may grow the list).
    RoutineState* s = w.routines[i].get();
    if (s->done || s->stopped) continue;
    if (s->owned && !s->owner) {
      s->stopped = true;
      s->DestroyFrames();
      continue;
    }
    bool ready = false;
    bool failed = false;
    Guard([&] {
      try {
        ready = !s->poll || s->poll();
      } catch (...) {
        failed = true;  // a wait that cannot be checked would fail every frame: end the routine
        throw;
      }
    });
    if (failed) {
      s->stopped = true;
      s->DestroyFrames();
    } else if (ready) {
      std::shared_ptr<RoutineState> resumed = w.routines[i];
      Resume(resumed);
    }
  }
  w.routineStep = false;
  std::erase_if(w.routines, [](const std::shared_ptr<RoutineState>& s) { return s->done || s->stopped; });
}

static RoutineHandle Launch(Routine routine, Behaviour* owner) {
  auto s = std::make_shared<RoutineState>();
  s->top = routine.Release();
  if (!s->top) {
    s->done = true;
    return RoutineHandle(s);
  }
  s->top.promise().state = s.get();
  s->current = s->top;
  s->owned = owner != nullptr;
  s->owner = owner;
  world().routines.push_back(s);
  DispatchScope scope;
  Lifecycle::Resume(s);
  return RoutineHandle(s);
}

}  // namespace detail

bool RoutineHandle::IsDone() const { return !state_ || state_->done || state_->stopped; }

void RoutineHandle::Stop() const {
  if (!state_ || state_->done || state_->stopped) return;
  state_->stopped = true;
  if (!state_->running) state_->DestroyFrames();
}

RoutineHandle StartRoutine(Routine routine) { return detail::Launch(std::move(routine), nullptr); }

RoutineHandle Behaviour::StartRoutine(Routine routine) {
  if (!IsAlive() || !sceneObject() || !sceneObject()->activeInHierarchy()) {
    Console::LogError("StartRoutine: \"" + name() + "\" is not active; the routine was not started");
    auto s = std::make_shared<RoutineState>();
    s->done = true;
    return RoutineHandle(s);
  }
  return detail::Launch(std::move(routine), this);
}

void Behaviour::StopRoutine(const RoutineHandle& routine) {
  if (routine.state() && routine.state()->owner == this) routine.Stop();
}

void Behaviour::StopAllRoutines() { Lifecycle::StopRoutinesOf(this); }

}  // namespace platform::engine
