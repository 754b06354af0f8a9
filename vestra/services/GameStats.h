// Process-wide step statistics, counted once per fixed step by one persistent component.
//
//   GameStats::Initialize();     // creates the "GameStats" scene object unless an active one exists
//   GameStats::FPS();            // fixed steps in the last completed second of game time (0 at first)
//   GameStats::TotalFrames();    // fixed steps since the process started
//
// An interval is one second of game time, counted down by each step's length as a 32-bit float:
// with the default step of 0.02 s fifty steps leave a tiny remainder, so an interval closes on
// its 51st step and FPS reads 51. Rendered frames are not counted. The counters are shared by
// every live, enabled GameStats component (so exactly one should exist) and never reset.
// Main thread only.
#pragma once

#include <cstdint>

#include "vestra/platform/engine/Component.h"

namespace Vestra::Core {

class GameStats : public platform::engine::Behaviour {
 public:
  // Set by the launcher from its debug setting; nothing here reads it.
  static inline bool Debug = false;

  static void Initialize();
  static float FPS() { return float(_backupFrames); }
  static int64_t TotalFrames() { return _totalFrames; }

  void OnFixedUpdate() override;

 private:
  static inline int32_t _frames = 0;        // steps in the current interval
  static inline int32_t _backupFrames = 0;  // steps in the last completed interval
  static inline float _timer = 1.0f;        // game seconds left in the current interval
  static inline int64_t _totalFrames = 0;
};

}  // namespace Vestra::Core
