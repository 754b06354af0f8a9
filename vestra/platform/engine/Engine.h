// The engine: the frame loop and its state.
//
// One frame (Engine::Frame):
//   1. read the clock; frame time = real delta (capped) * time scale; frameCount + 1
//   2. OnStart for behaviours enabled since the last frame
//   3. fixed steps: while the accumulator holds a fixedDeltaTime, OnFixedUpdate to all
//   4. game time advances; OnStart for behaviours enabled during the fixed steps
//   5. OnUpdate to all enabled behaviours of active objects
//   6. OnLateUpdate to all
//   7. asynchronous scene loads advance
//   8. delayed calls (Behaviour::Invoke) that are due
//   9. the routine step: suspended routines whose wait is over resume
//  10. end of frame: deferred Destroy calls take effect; memory of dead objects is released
// Each callback list is flat and kept in enable order; objects added, enabled, disabled or
// destroyed during a step are safe: newcomers wait for the next frame, the removed are skipped.
//
// Tests:  Engine::Reset() in SetUp (a fresh world, a ManualClock at 0), then
//         Engine::RunFrames(10, 0.1) for ten frames of 0.1 s.
// Player: Engine::SetClock(std::make_shared<SteadyClock>()); Engine::RunRealTime(seconds).
// A loop that paces its frames but must not pace the work of other threads (the update pass):
//   for (;;) { double begin = Engine::clock().Now(); Engine::Frame(); Engine::WaitForNextFrame(begin, 60); }
// runs the next frame when the frame time is up or as soon as something asked for it (Wake).
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "vestra/platform/engine/Clock.h"

namespace platform::engine {

class Engine {
 public:
  // Runs one frame at the clock's current time. Frames do not nest: called from inside a
  // callback it logs an error and does nothing.
  static void Frame();
  // Advances the ManualClock by `dt` and runs a frame, n times. Throws std::logic_error when the
  // engine's clock is not a ManualClock.
  static void RunFrames(int64_t n, double dt);
  // Runs frames in real time (sleeping between them to hold the frame rate; framesPerSecond 0
  // runs them as fast as they go) for `seconds`, or until Quit. On a ManualClock each frame
  // advances it by one frame (1/60 s when framesPerSecond is 0).
  static void RunRealTime(double seconds, double framesPerSecond = 60.0);

  // Runs frames until done() is true (checked after each frame) or `timeoutSeconds` of real time
  // have passed; true when done. On a ManualClock each frame advances it by 1/framesPerSecond
  // (1/60 when 0); on a real clock, framesPerSecond 0 runs frames as fast as they go.
  static bool RunUntil(const std::function<bool()>& done, double timeoutSeconds, double framesPerSecond = 0.0);

  // Sleeps out the rest of the frame that began at `frameBegin` (the clock's time) at
  // `framesPerSecond`, but returns as soon as a frame is wanted earlier: a worker handed the main
  // thread something (web deliveries, HandoffQueue::WakeOnPush) or main-thread code queued work
  // for the next frame (Wake). True when woken early. On a ManualClock it returns at once (tests
  // step their frames themselves). Main thread only.
  static bool WaitForNextFrame(double frameBegin, double framesPerSecond);
  // Any thread: the next frame is wanted now (wakes WaitForNextFrame, or makes the next one
  // return at once). Cheap; calling it when no loop waits does no harm.
  static void Wake();

  // Frees every scene, object, routine and pending destruction WITHOUT running callbacks (so a
  // test's behaviours never call into a finished test), then restores the defaults: a fresh
  // ManualClock at 0, time 0, time scale 1, fixed step 0.02 s, one empty active scene
  // "Untitled", running. Registered scenes, sources, types and event handlers are kept: they
  // belong to process-wide services. From inside a callback it logs an error and does nothing.
  static void Reset();

  static void SetClock(std::shared_ptr<Clock> clock);
  static Clock& clock();
  // The current clock if it is a ManualClock, else nullptr.
  static ManualClock* manualClock();

  // False after Quit, until Reset.
  static bool IsRunning();
  // Application notifications to every enabled behaviour of an active object.
  static void SetFocus(bool hasFocus);  // OnFocus, when the state changes
  static void SetPaused(bool paused);   // OnPause, when the state changes
  static bool hasFocus();
  static bool isPaused();
  // OnQuit to all, then IsRunning() is false and RunRealTime returns.
  static void Quit();
};

}  // namespace platform::engine
