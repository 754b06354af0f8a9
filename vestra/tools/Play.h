// `vestra play`: the player. Loads the built-in first scene and runs the update pass in real time
// until it hands over to the game scene (or the player quits). With `scripts` the player also
// carries the launcher (InitVestra): the script runtime starts before the first scene, and after
// the hand-over the game scene and its script assembly run for `gameSeconds` of frames.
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
  // http(s)://..., or file:///... (a folder of this machine); two or more: servers of the same
  // releases, tried in turn (the updater's baseURLs)
  std::vector<std::string> baseURLs;
  bool offline = false;
  bool offlineStart = false;  // no server answers: start on a complete, verified installed version
  int trialStarts = 3;        // starts of a new version without a healthy report before the rollback
  double trialSeconds = 10;   // with scripts: game time after RunGame before the version is healthy
  bool enableVFS = true;
  bool development = false;
  std::string gameScene;
  int maxDownloads = 0;     // downloads at once; 0: the first scene's (3)
  std::string caFile;       // certificate authorities to trust instead of the system's store (PEM)
  std::string publicKey;    // a public key file, or the key as 64 hexadecimal digits: signed releases only
  std::string channel;      // the release channel ("" = the tree without channels; docs/releasing.md)
  std::string appVersion;   // the updater's appVersion and apiVersion: what a rollout's minimums are compared with
  int apiVersion = 0;
  // The screen.
  std::string ui = "auto";  // auto, terminal, lines, json (one JSON event per line)
  std::vector<std::string> answers;
  double timeout = 0;       // seconds; 0: none
  // The launcher.
  bool scripts = false;        // install InitVestra and run the game after the hand-over
  std::string key;             // key of the encrypted script assembly ("" = keyFile, $VESTRA_SCRIPT_KEY, the launcher's fallback)
  std::string keyFile;         // the key as the first line of this file
  bool failOnScriptError = false;  // an exception of the game's scripts ends the run with 3
  std::string scriptEngine = "jit";  // jit, interpreter
  double gameSeconds = 3;      // how long the game scene runs, in 60 fps frames (game time)
  double stuckSeconds = 10;    // a script call running this long past the game's end is stuck
};

// The exit code (tools/ExitCodes.h): 0 after the hand-over (and, with `scripts`, scripts that
// started); 3 whenever the scripts cannot run (no managed API: before the update pass; the
// assembly did not load; the launcher's start sequence threw); 4 or 5 when the pass stopped at
// a network or verification failure with no answer given (no --answer in lines mode); 6 when
// Quit was chosen at a failure prompt; 7 on a time-out; 130 after Ctrl-C, the partial downloads
// kept; 1 when the first scene cannot run; 2 for a bad option value (a public key that cannot
// be read included). Relative folders are taken from the working directory. With
// `failOnScriptError`, an exception the game's scripts raise while the game runs exits 3.
int RunPlay(const PlayOptions& options);

}  // namespace vestra::tools
