// Frame time, as behaviours see it.
//
// Game time advances by the scaled frame time (real frame time * timeScale, a frame counting at
// most maximumDeltaTime). Fixed steps of fixedDeltaTime (0.02 s unless set) are run from an
// accumulator of game time; during a fixed step deltaTime() is the fixed step and time() the
// fixed-step time. Real time comes from the engine's Clock, and is independent of the time scale.
// Main thread only.
#pragma once

#include <cstdint>

namespace platform::engine {

class Time {
 public:
  // Game time at the start of this frame (in a fixed step: of this fixed step), seconds.
  static double time();
  // Game seconds of this frame (of the fixed step, in a fixed step).
  static double deltaTime();
  // Real seconds of this frame, unscaled (still capped by maximumDeltaTime).
  static double unscaledDeltaTime();
  // Game time of the last fixed step.
  static double fixedTime();
  static double fixedDeltaTime();
  // Values <= 0 are ignored; others are held within [0.0001, 10] s, so a frame cannot ask for
  // millions of fixed steps.
  static void SetFixedDeltaTime(double seconds);
  // Longest frame counted (1/3 s unless set): a long stall does not run hundreds of fixed steps.
  static double maximumDeltaTime();
  static void SetMaximumDeltaTime(double seconds);
  // Real seconds since the engine started (since Engine::Reset), read from the clock now.
  static double realtimeSinceStartup();
  // Game seconds since the last Single scene load (or the start).
  static double timeSinceSceneLoad();
  static double timeScale();
  // 0 pauses game time (fixed steps stop; real-time waits go on). Negative values are ignored.
  static void SetTimeScale(double scale);
  // Frames begun since the start (the first Engine::Frame is frame 1).
  static int64_t frameCount();
  // True while fixed-step callbacks run.
  static bool inFixedStep();
};

}  // namespace platform::engine
