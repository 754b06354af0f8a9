// Making scene objects from prefabs, and copies of scene objects.
//
//   SceneObject* box = Instantiate(BuiltinResources::Load<Prefab>("MessageBox").value(), canvas);
//   SceneObject* twin = Instantiate(enemy);            // a root of the active scene
//
// A prefab instance is built from the prefab's document (SceneDocument::Instantiate); its root is
// named like the prefab's root with " (Clone)" appended. A copy of a scene object is the engine's
// clone (platform/engine/Instantiate.h: the whole subtree, inactive objects included, placement,
// registered components and their plain fields, references into the subtree pointing into the
// copy, " (Clone)" on the root); the structured fields of Serial.h are copied as well, with the
// same rule for the references inside them, also when the engine's Instantiate is called
// directly.
//
// nullptr, with an error line, when the prefab or the original is missing or dead, or the build
// fails. Main thread only.
#pragma once

#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/engine/SceneObject.h"

namespace platform::assets {

engine::SceneObject* Instantiate(const Prefab* prefab, engine::SceneObject* parent = nullptr);
engine::SceneObject* Instantiate(engine::SceneObject* original, engine::SceneObject* parent = nullptr);

}  // namespace platform::assets
