// Lookups across the loaded scenes.
//
// "Everywhere" means the loaded scenes in load order, then the objects that survive scene loads;
// within a scene, roots in order and each subtree depth first.
// Main thread only.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/SceneObject.h"

namespace platform::engine {

// The first scene object, active in the hierarchy, with this name; or, for a path "a/b/c", the
// object c under b under a, all active (a leading "/" makes a a root). nullptr when none.
SceneObject* FindActive(std::string_view nameOrPath);

// Calls fn for every scene object everywhere (inactive ones only when asked).
void ForEachSceneObject(bool includeInactive, const std::function<void(SceneObject*)>& fn);

// Components of type T everywhere, on objects active in the hierarchy unless includeInactive.
template <class T>
std::vector<T*> FindComponentsOfType(bool includeInactive = false) {
  std::vector<T*> out;
  ForEachSceneObject(includeInactive, [&out](SceneObject* o) {
    for (Component* c : o->components())
      if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
  });
  return out;
}
template <class T>
T* FindComponentOfType(bool includeInactive = false) {
  T* found = nullptr;
  ForEachSceneObject(includeInactive, [&found](SceneObject* o) {
    if (!found) found = o->GetComponent<T>();
  });
  return found;
}

// Every behaviour that is enabled and on an object active in the hierarchy, everywhere.
std::vector<Behaviour*> FindActiveBehaviours();

}  // namespace platform::engine
