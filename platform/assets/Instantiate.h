// Making scene objects from prefabs, and copies of scene objects.
//
//   SceneObject* box = Instantiate(BuiltinResources::Load<Prefab>("MessageBox"), canvas);
//   SceneObject* twin = Instantiate(enemy);            // a root of the active scene
//
// A copy holds the whole subtree, inactive objects included, with every component whose type is
// registered with a factory and all its serialised fields (plain and structured, Serial.h).
// References that point into the copied subtree point into the copy; references to objects
// outside it still point at those objects. The copy keeps the names and active flags; its
// behaviours wake only once every field of the copy is set.
//
// nullptr, with an error line, when the prefab or the original is missing or dead, or the build
// fails. Main thread only.
#pragma once

#include "platform/assets/AssetTypes.h"
#include "platform/engine/SceneObject.h"

namespace platform::assets {

engine::SceneObject* Instantiate(const Prefab* prefab, engine::SceneObject* parent = nullptr);
engine::SceneObject* Instantiate(engine::SceneObject* original, engine::SceneObject* parent = nullptr);

}  // namespace platform::assets
