// Scenes: named sets of root scene objects.
//
// Scenes are made by the SceneManager (built in code, or later from files). A Scene stays a valid
// pointer after it is unloaded (isLoaded() turns false) until Engine::Reset, so lists that hold
// scenes never dangle. The objects that survive scene loads live in one extra scene that is never
// among the loaded ones (isSurvivorHolder()).
// Main thread only.
#pragma once

#include <string>
#include <vector>

namespace platform::engine {

class SceneObject;
namespace detail {
struct Lifecycle;
}

class Scene {
 public:
  const std::string& name() const { return name_; }
  // Unique per scene since process start.
  int handle() const { return handle_; }
  bool isLoaded() const { return loaded_; }
  // True while the scene is being built by a load (its objects wake once the build is done).
  bool isBuilding() const { return building_; }
  bool isSurvivorHolder() const { return survivors_; }

  // Root objects, in order.
  const std::vector<SceneObject*>& rootObjects() const { return roots_; }
  size_t rootCount() const { return roots_.size(); }

  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

 private:
  friend struct detail::Lifecycle;
  Scene(std::string name, int handle) : name_(std::move(name)), handle_(handle) {}
  std::string name_;
  int handle_;
  bool loaded_ = false;
  bool building_ = false;
  bool survivors_ = false;
  std::vector<SceneObject*> roots_;
};

}  // namespace platform::engine
