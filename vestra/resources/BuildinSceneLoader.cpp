/*
 * Turns a build index into a scene name through one process-wide list and asks the engine to load
 * that scene. The list starts empty, so until SetBuildScenes has run Load refuses any index with
 * an error line.
 */
#include "vestra/resources/BuildinSceneLoader.h"

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/SceneManager.h"

namespace Vestra::Core {

namespace {
std::vector<std::string>& Scenes() {
  // Allocated once and never freed, so the list can still be read while static objects are
  // destroyed at exit.
  static std::vector<std::string>* scenes = new std::vector<std::string>;
  return *scenes;
}
}  // namespace

void BuildinSceneLoader::SetBuildScenes(std::vector<std::string> names) { Scenes() = std::move(names); }
const std::vector<std::string>& BuildinSceneLoader::BuildScenes() { return Scenes(); }

void BuildinSceneLoader::Load(int32_t sceneIndex) {
  const auto& scenes = Scenes();
  // With two scenes, 0 and 1 pass and 2 is refused.
  if (sceneIndex < 0 || static_cast<size_t>(sceneIndex) >= scenes.size()) {
    platform::engine::Console::LogError("Scene with build index " + std::to_string(sceneIndex) +
                                        " is not in the build's scene list (" + std::to_string(scenes.size()) +
                                        " scenes); add it with BuildinSceneLoader::SetBuildScenes.");
    return;
  }
  platform::engine::SceneManager::LoadSceneAsync(scenes[sceneIndex], platform::engine::LoadSceneMode::Single);
}

}  // namespace Vestra::Core
