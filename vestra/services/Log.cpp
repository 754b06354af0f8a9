/*
 * Builds prefix and text in one buffer, sized up front, and hands it to the console whole.
 */
#include "vestra/services/Log.h"

#include <string>

namespace Vestra::Core {

void Log::Write(platform::engine::LogLevel level, std::string_view prefix, std::string_view text) {
  std::string line;
  line.reserve(prefix.size() + text.size());
  line.append(prefix).append(text);
  platform::engine::Console::Write(level, line);
}

}  // namespace Vestra::Core
