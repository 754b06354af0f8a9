// The launcher's part in a version's trial (update/Trial.h): it counts each start of a version on
// trial before the scripts run, keeps why a start failed, and commits the version once the game
// is healthy: its script entry points ran and `healthySeconds` of game time passed since, or the
// scripts reported it themselves (ReportHealthy).
#pragma once

#include <string>

class InitVestra;

namespace Vestra::Core {

class LauncherTrial {
 public:
  // Game time after "RunGame" returned before a version on trial counts as healthy (0: at once).
  static inline double healthySeconds = 10;

  // The update directory of this process ("<writable>/DLC/").
  static std::string Directory();
  // Counts a start of the installed version when it is on trial; true when it is.
  static bool CountStart();
  // Whether the last CountStart counted a start on trial.
  static bool Counted() { return counted_; }
  // A start on trial failed (the entry points threw, the scripts did not load).
  static void Failed(const std::string& why);
  // The entry points returned: with the assembly loaded, the commit follows healthySeconds later
  // (a routine of launcher); without it, the start failed.
  static void Started(InitVestra& launcher, bool loaded);
  // The game is healthy: commits the version on trial at once (nothing when none is).
  static void ReportHealthy();

 private:
  static inline bool counted_ = false;
};

}  // namespace Vestra::Core
