// The externs of managed/SceneObject.cs: Vestra.Engine.SceneObject's active flags, parent and
// lookup by path.
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"
#include "vestra/platform/engine/SceneObject.h"

namespace Vestra::Bindings::internal {
namespace {

using Core::ManagedApi;
using platform::engine::SceneObject;
using platform::script::ToUtf8;

// Lets scripts read and set a scene object's active state and walk to its parent or to an object
// at a path. Ids go in and ids come out: objects found are registered with ManagedApi and returned
// as numbers, not as wrapped managed objects. When the starting object is gone, the getters give
// false or 0 and the setter does nothing.
MonoBoolean GetActiveSelf(std::int64_t id) {
  auto* o = As<SceneObject>(id);
  return o && o->activeSelf();
}
MonoBoolean GetActiveInHierarchy(std::int64_t id) {
  auto* o = As<SceneObject>(id);
  return o && o->activeInHierarchy();
}
void SetActiveFlag(std::int64_t id, MonoBoolean active) {
  // MonoBoolean is a byte, so the comparison makes every non-zero value count as true.
  if (auto* o = As<SceneObject>(id)) o->SetActive(active != 0);
}
std::int64_t GetParent(std::int64_t id) {
  auto* o = As<SceneObject>(id);
  return o ? ManagedApi::Remember(o->parent()) : 0;
}
std::int64_t FindPath(std::int64_t id, MonoString* path) {
  auto* o = As<SceneObject>(id);
  return o ? ManagedApi::Remember(o->Find(ToUtf8(path))) : 0;
}

}  // namespace

void BindSceneObject(Binder& bind) {
  bind("Vestra.Engine.SceneObject::GetActiveSelf", &GetActiveSelf);
  bind("Vestra.Engine.SceneObject::GetActiveInHierarchy", &GetActiveInHierarchy);
  bind("Vestra.Engine.SceneObject::SetActiveFlag", &SetActiveFlag);
  bind("Vestra.Engine.SceneObject::GetParent", &GetParent);
  bind("Vestra.Engine.SceneObject::FindPath", &FindPath);
}

}  // namespace Vestra::Bindings::internal
