#include "vestra/platform/web/internal/FramePump.h"

#include "vestra/platform/engine/Routine.h"
#include "vestra/platform/web/Transport.h"

#include <memory>

namespace platform::web {

namespace {

engine::Routine PumpEveryFrame() {
  for (;;) {
    co_await engine::NextFrame{};
    Pump();
  }
}

// Weak: Engine::Reset drops the engine's hold on the routine, and then this expires.
std::weak_ptr<engine::detail::RoutineState>& Running() {
  static std::weak_ptr<engine::detail::RoutineState> running;
  return running;
}

}  // namespace

void EnsureFramePump() {
  if (!Running().expired()) return;
  engine::RoutineHandle handle = engine::StartRoutine(PumpEveryFrame());
  Running() = handle.state();
}

}  // namespace platform::web
