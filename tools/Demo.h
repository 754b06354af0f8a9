// `vestra demo`: the player running a small built-in scene for a few seconds of real frames.
#pragma once

namespace vestra::tools {

// Runs the demo scene for `seconds` of real time; returns the process exit code.
int RunDemo(double seconds = 3.0);

}  // namespace vestra::tools
