#include "vestra/platform/assets/Instantiate.h"

#include "vestra/platform/assets/SceneDocument.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Instantiate.h"

namespace platform::assets {

using engine::Console;
using engine::SceneObject;

SceneObject* Instantiate(const Prefab* prefab, SceneObject* parent) {
  if (!prefab || !prefab->IsAlive() || !prefab->document()) {
    Console::LogError("Instantiate: the prefab is missing or was destroyed");
    return nullptr;
  }
  std::string error;
  auto roots = prefab->document()->Instantiate(parent, error);
  if (roots.empty()) {
    Console::LogError(error.empty() ? prefab->document()->where() + ": the prefab has no root object" : error);
    return nullptr;
  }
  roots.front()->SetName(roots.front()->name() + " (Clone)");
  return roots.front();
}

SceneObject* Instantiate(SceneObject* original, SceneObject* parent) {
  if (!original || !original->IsAlive()) {
    Console::LogError("Instantiate: the original is missing or was destroyed");
    return nullptr;
  }
  return engine::Instantiate(original, parent);
}

}  // namespace platform::assets
