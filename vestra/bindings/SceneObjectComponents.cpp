// The externs of managed/SceneObjectComponents.cs: Vestra.Engine.SceneObject's lookup of active
// objects and its placement (values through the value-type binders).
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"
#include "vestra/platform/engine/Find.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/script_bridge/ValueTypeBinders.h"

namespace Vestra::Bindings::internal {
namespace {

using Core::ManagedApi;
using platform::engine::SceneObject;

std::int64_t FindActiveNative(MonoString* nameOrPath) {
  return ManagedApi::Remember(platform::engine::FindActive(platform::script::ToUtf8(nameOrPath)));
}

// which: 0 world position, 1 local position, 2 local scale.
void GetPlacement(std::int64_t id, int which, void* value) {
  auto* o = As<SceneObject>(id);
  platform::engine::Vector3 v;
  if (o) v = which == 0 ? o->position() : which == 1 ? o->localPosition() : o->localScale();
  Vector3Binder::Write(v, value);
}
void SetPlacement(std::int64_t id, int which, const void* value) {
  auto* o = As<SceneObject>(id);
  if (!o) return;
  platform::engine::Vector3 v = Vector3Binder::Read(value);
  if (which == 0) o->SetPosition(v);
  else if (which == 1) o->SetLocalPosition(v);
  else o->SetLocalScale(v);
}
// which: 0 world rotation, 1 local.
void GetRotation(std::int64_t id, int which, void* value) {
  auto* o = As<SceneObject>(id);
  platform::engine::Quaternion q;
  if (o) q = which == 0 ? o->rotation() : o->localRotation();
  QuaternionBinder::Write(q, value);
}
void SetRotation(std::int64_t id, int which, const void* value) {
  auto* o = As<SceneObject>(id);
  if (!o) return;
  platform::engine::Quaternion q = QuaternionBinder::Read(value);
  if (which == 0) o->SetRotation(q);
  else o->SetLocalRotation(q);
}

}  // namespace

void BindSceneObjectComponents(Binder& bind) {
  bind("Vestra.Engine.SceneObject::FindActiveNative", &FindActiveNative);
  bind("Vestra.Engine.SceneObject::GetPlacement", &GetPlacement);
  bind("Vestra.Engine.SceneObject::SetPlacement", &SetPlacement);
  bind("Vestra.Engine.SceneObject::GetRotation", &GetRotation);
  bind("Vestra.Engine.SceneObject::SetRotation", &SetRotation);
}

}  // namespace Vestra::Bindings::internal
