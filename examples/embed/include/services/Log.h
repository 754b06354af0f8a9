// The game's own log, not the framework's: a header that happens to have the same path as
// vestra/services/Log.h below its include directory. The framework's headers are included with
// their prefix ("vestra/services/Log.h"), so both are found, each as itself.
#pragma once

#include <cstdio>
#include <string>

namespace EmbedGame {

class Log {
 public:
  static void Print(const std::string& line) {
    std::printf("[Game] %s\n", line.c_str());
    std::fflush(stdout);
  }
};

}  // namespace EmbedGame
