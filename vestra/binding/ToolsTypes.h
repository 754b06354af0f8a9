// Tools by type: FindObjectsOfTypeAll over the scenes the class binding manager knows, and the
// engine type a managed class stands for (Tools.h declares them; ToolsTypes.cpp). Scripts have
// Tools.ConvertSimpleType (managed/ToolsConvert.cs).
//
//   for (ClassBind* cb : Tools::FindObjectsOfTypeAll<ClassBind>()) ...
//
// Main thread only.
#pragma once

#include <vector>

#include "vestra/binding/ClassBindMgr.h"
#include "vestra/binding/Tools.h"
#include "vestra/platform/engine/SceneObject.h"

namespace Vestra::Core {

// Every component of type T under the scenes of ClassBindMgr::LoadedScenes, in their order,
// each scene's roots in order and each root's subtree depth first, inactive objects included.
// Objects outside those scenes (those that survive scene loads) are not found. A new list.
template <class T>
std::vector<T*> Tools::FindObjectsOfTypeAll() {
  std::vector<T*> out;
  for (platform::engine::Scene* scene : ClassBindMgr::LoadedScenes) {
    if (scene == nullptr || !scene->isLoaded()) continue;
    for (platform::engine::SceneObject* root : scene->rootObjects())
      root->ForEachInTree(true, [&out](const platform::engine::SceneObject* o) {
        for (platform::engine::Component* c : o->components())
          if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
      });
  }
  return out;
}

}  // namespace Vestra::Core
