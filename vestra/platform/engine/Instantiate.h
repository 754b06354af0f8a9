// Cloning scene objects.
//
//   SceneObject* copy = Instantiate(prefab);                        // a root of the active scene
//   SceneObject* child = Instantiate(prefab, parent);               // local placement kept
//   SceneObject* placed = Instantiate(prefab, {1, 2, 3}, Quaternion::identity());
//   Enemy* e = Instantiate(enemyComponent);                         // clones its object
//
// The clone copies the whole hierarchy: names (the root gets " (Clone)"), active flags,
// placement, and every component whose type is registered with a factory (TypeRegistry): a new
// component of the same type whose registered fields are copied, a behaviour's enable flag
// included. References (Ref<T> fields) to objects inside the source hierarchy are pointed at their
// counterparts in the clone; others are copied as they are. A component whose type cannot be
// created is left out with an error line. The clone is assembled asleep and woken at the end
// (OnCreate, OnEnable in hierarchy order), so OnCreate sees a complete copy. A parent inside the
// source (the source itself or a descendant) gets a copy of the source as it was before the
// clone was attached.
// Main thread only.
#pragma once

#include <functional>

#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Quaternion.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/engine/Vector3.h"

namespace platform::engine {

// Under `parent` (or a root of the active scene). With instantiateInWorldSpace the source's world
// placement is kept, otherwise its local placement is used under the new parent.
SceneObject* Instantiate(const SceneObject* source, SceneObject* parent = nullptr, bool instantiateInWorldSpace = false);
// At a world position and rotation.
SceneObject* Instantiate(const SceneObject* source, Vector3 position, Quaternion rotation, SceneObject* parent = nullptr);

// Clones the component's scene object and returns the clone's matching component (same position
// among the components of the counterpart object), or nullptr.
Component* InstantiateComponent(const Component* source, SceneObject* parent = nullptr,
                                bool instantiateInWorldSpace = false);
template <class T>
  requires std::derived_from<T, Component>
T* Instantiate(const T* source, SceneObject* parent = nullptr, bool instantiateInWorldSpace = false) {
  return dynamic_cast<T*>(InstantiateComponent(source, parent, instantiateInWorldSpace));
}

}  // namespace platform::engine

namespace platform::engine {

// Copying beyond the registered plain fields (structured fields kept by other layers): called for
// every copied component after its plain fields, with `counterpart`, which maps an object of the
// source hierarchy to its copy and any other object to itself. Returns an id for
// RemoveCloneExtension.
using CloneExtension =
    std::function<void(const Component& source, Component& copy, const std::function<Object*(Object*)>& counterpart)>;
int AddCloneExtension(CloneExtension extension);
void RemoveCloneExtension(int id);

}  // namespace platform::engine
