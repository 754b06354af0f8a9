// Internal: ties Pump() to the engine's frame.
//
// The first Send after start-up (and after every Engine::Reset, which ends all routines) starts
// an engine routine without an owner that calls Pump() once per frame, in the routine step.
// Handler callbacks and completions therefore arrive during a frame, on the main thread,
// without anyone calling Pump by hand. Programs that run no frames call Pump themselves.
#pragma once

namespace platform::web {

void EnsureFramePump();

}  // namespace platform::web
