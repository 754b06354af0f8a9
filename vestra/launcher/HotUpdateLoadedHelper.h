// The hook that the interpreted code calls after its "RunGame" entry point (through the managed
// API's HotUpdateLoadedHelper.Init); the native side never calls it. The place for the game's
// own native work once the interpreted game has started.
#pragma once

#include <memory>

namespace platform::script {
class ScriptDomain;
}

class HotUpdateLoadedHelper {
 public:
  static constexpr const char* Message =
      "<color=orange>[HotUpdateLoadedHelper.Init] "
      "这个周期在主工程，在RunGame周期后被调用，需要自行修改Assets/Scripts/Helpers/HotUpdateLoadedHelper文件的Init方法</color>";

  // Writes Message straight to the engine console (not through Log); nothing else.
  static void Init(const std::shared_ptr<platform::script::ScriptDomain>& appdomain);
};
