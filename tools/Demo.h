// `vestra demo`: the whole framework in one process, in a few seconds, with no network beyond
// loopback (docs/demo.md):
//   1. build a small game: its script assembly encrypted as "HotUpdateScripts.bytes", a game
//      scene, packed into bundles with a manifest and version list 1;
//   2. serve it on 127.0.0.1 (a free port) from a thread;
//   3. play it: the update pass downloads version 1, the launcher loads the game scene and the
//      script assembly and calls SetupGame and RunGame; the game runs for a few seconds.
#pragma once

#include <string>

namespace vestra::tools {

struct DemoOptions {
  double seconds = 3.0;              // how long the game scene runs
  std::string scriptEngine = "jit";  // jit, interpreter
  std::string ui = "auto";           // auto, terminal, lines
  std::string workDir;               // "" = a temporary directory, removed afterwards
};

// The native behaviour of the demo game's scene ("Demo.Heartbeat"), so
// that `vestra play` can run the demo game too.
void RegisterDemoTypes();

// Returns the process exit code: 0 when the game ran.
int RunDemo(const DemoOptions& options);

}  // namespace vestra::tools
