// `vestra play`: the player. Loads the built-in first scene and runs the update pass in real time
// until it hands over to the game scene (or the player quits).
#pragma once

#include <string>
#include <vector>

namespace vestra::tools {

struct PlayOptions {
  std::string appDir;       // built-in resources in <app>/builtin, packaged data in <app>/data
  std::string dataDir;      // writable data directory
  std::string platform;     // running platform name ("" = the host's)
  std::string firstScene = "Launch";
  // The updater's settings.
  std::string baseURL;
  bool offline = false;
  bool enableVFS = true;
  bool development = false;
  std::string gameScene;
  // The screen.
  std::string ui = "auto";  // auto, terminal, lines
  std::vector<std::string> answers;
  double timeout = 0;       // seconds; 0: none
};

// 0 after the hand-over or a Quit; 1 on a time-out; 2 when the first scene cannot run.
int RunPlay(const PlayOptions& options);

}  // namespace vestra::tools
