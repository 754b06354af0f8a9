// `vestra demo`: a hot update end to end, in well under a minute, with no network beyond loopback
// (docs/demo.md). The sample game samples/higher-lower is
//   1. built as version 1 with `vestra build-scripts` and `vestra pack`, and packed once more
//      without its card art as what ships inside the application;
//   2. served on 127.0.0.1 (a free port) from a thread;
//   3. started (`vestra play` as a process of its own): the update pass copies what the
//      application ships, downloads the rest, and the game plays a few rounds by itself;
//   4. built as version 2 from the same sources with one rule, one card and one text changed;
//   5. started again: only the changed files are downloaded (as patches from version 1 where
//      they are clearly smaller), and the new rule plays.
// After each start the files and bytes fetched are printed against the server's totals.
#pragma once

#include <string>

namespace vestra::tools {

struct DemoOptions {
  double seconds = 3.0;              // how long the game scene runs
  std::string scriptEngine = "jit";  // jit, interpreter
  std::string ui = "auto";           // auto, terminal, lines
  std::string workDir;               // "" = a temporary directory, removed afterwards
  bool wholeFiles = false;           // version 2 without patches (docs/patches.md): every changed file whole
};

// The native behaviour of the feature-tour game in tools/demo/ ("Demo.Heartbeat"), so that
// `vestra play` can run it.
void RegisterDemoTypes();

// Returns the process exit code: 0 when the game ran.
int RunDemo(const DemoOptions& options);

}  // namespace vestra::tools
