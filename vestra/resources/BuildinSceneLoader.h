// BuildinSceneLoader: a behaviour whose one operation loads a packaged scene by its build index,
// for wiring to user-interface events.
//
//   BuildinSceneLoader::SetBuildScenes({"Launch", "Game"});   // the build's scene list, in order
//   loader->Load(1);                                          // "Game", asynchronously, single mode
//
// The build index is the position in the build's scene list (a setting of the player). An
// index outside the list writes an error line and loads nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vestra/platform/engine/Component.h"

namespace Vestra::Core {

class BuildinSceneLoader : public platform::engine::Behaviour {
 public:
  void Load(int32_t sceneIndex);

  static void SetBuildScenes(std::vector<std::string> names);
  static const std::vector<std::string>& BuildScenes();
};

}  // namespace Vestra::Core
