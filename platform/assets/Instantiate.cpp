#include "platform/assets/Instantiate.h"

#include "platform/assets/SceneDocument.h"
#include "platform/engine/Console.h"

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
  return roots.front();
}

SceneObject* Instantiate(SceneObject* original, SceneObject* parent) {
  if (!original || !original->IsAlive()) {
    Console::LogError("Instantiate: the original is missing or was destroyed");
    return nullptr;
  }
  std::vector<engine::Object*> externals;
  auto nodes = SceneDocument::Save({original}, externals);
  std::string error;
  auto doc = SceneDocument::FromNodes(std::move(nodes), SceneDocument::Kind::Prefab,
                                      "copy of '" + original->path() + "'", error);
  if (!doc) {
    Console::LogError(error);
    return nullptr;
  }
  auto roots = doc->Instantiate(parent, error, &externals);
  if (roots.empty()) {
    Console::LogError(error);
    return nullptr;
  }
  return roots.front();
}

}  // namespace platform::assets
