// The routines that scripts started (Behaviour.StartRoutine), by the handle the managed Routine
// object keeps. Main thread only.
#pragma once

#include <cstdint>

#include "vestra/platform/engine/Routine.h"

namespace Vestra::Core {

struct ScriptRoutines {
  // A handle for `routine` (never 0).
  static std::int64_t Remember(platform::engine::RoutineHandle routine);
  // The routine of a handle; an unknown handle gives a finished one.
  static platform::engine::RoutineHandle Find(std::int64_t handle);
};

}  // namespace Vestra::Core
