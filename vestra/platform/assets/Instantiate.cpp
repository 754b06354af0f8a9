/*
 * Guards and dispatches the two ways of making scene objects: a prefab is built from its document,
 * a scene object is cloned by the engine. Failures become a console line and nullptr.
 */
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
  // A failed build has already destroyed what it made, so there is nothing to clean up here.
  auto roots = prefab->document()->Instantiate(parent);
  if (!roots.ok()) {
    Console::LogError(roots.error());
    return nullptr;
  }
  // Must precede front(), which is undefined on an empty vector.
  if (roots.value().empty()) {
    Console::LogError(prefab->document()->where() + ": the prefab has no root object");
    return nullptr;
  }
  SceneObject* root = roots.value().front();
  root->SetName(root->name() + " (Clone)");
  return root;
}

SceneObject* Instantiate(SceneObject* original, SceneObject* parent) {
  if (!original || !original->IsAlive()) {
    Console::LogError("Instantiate: the original is missing or was destroyed");
    return nullptr;
  }
  return engine::Instantiate(original, parent);
}

}  // namespace platform::assets
