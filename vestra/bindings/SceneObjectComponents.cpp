// The externs of managed/SceneObjectComponents.cs: Vestra.Engine.SceneObject's lookup of active
// objects, its components as scripts reach them, script behaviours included (redirection rows 1
// to 5, binding/Redirected.h), and its placement (values through the value-type binders).
#include "vestra/binding/Redirected.h"
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"
#include "vestra/platform/engine/Find.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/script_bridge/ValueTypeBinders.h"

namespace Vestra::Bindings::internal {
namespace {

using Core::ManagedApi;
using Core::Redirected;
using platform::engine::SceneObject;
using platform::script::ScriptDomain;
using platform::script::ScriptType;

// Lets scripts find active objects, add and look up components, and read or write an object's
// placement. The component calls turn a managed type object or a type name into a request to
// Redirected, made in the calling domain; a native exception there is logged and the script gets
// null. Placement values cross as structs behind pointers, with a selector choosing which one is
// meant. Binding also records which redirection forms the component calls serve.
std::int64_t FindActiveNative(MonoString* nameOrPath) {
  return ManagedApi::Remember(platform::engine::FindActive(platform::script::ToUtf8(nameOrPath)));
}

MonoObject* AddComponentNative(std::int64_t id, MonoObject* type) {
  return GuardedOr<MonoObject*>(nullptr, [&]() -> MonoObject* {
    auto* o = As<SceneObject>(id);
    ScriptDomain* domain = Calling();
    MonoClass* klass = ClassOf(type);
    if (!o || !domain || !klass) return nullptr;
    // Calling() gives only a borrowed pointer; shared_from_this turns it into owning references
    // for the script type and for the call, which works only while a shared_ptr already owns the
    // domain.
    return Redirected::DoAddHotComponent(ScriptType(klass, domain->shared_from_this()), o, domain->shared_from_this());
  });
}

MonoObject* GetComponentNative(std::int64_t id, MonoObject* type) {
  return GuardedOr<MonoObject*>(nullptr, [&]() -> MonoObject* {
    auto* o = As<SceneObject>(id);
    ScriptDomain* domain = Calling();
    MonoClass* wanted = ClassOf(type);
    if (!o || !domain || !wanted) return nullptr;
    return Redirected::GetComponent(*domain, o, wanted);
  });
}

MonoArray* GetComponentsNative(std::int64_t id, MonoObject* type) {
  return GuardedOr<MonoArray*>(nullptr, [&]() -> MonoArray* {
    ScriptDomain* domain = Calling();
    // The domain is tested on its own because the array is allocated in it. A gone object or a
    // null type still gives an empty array, so null means no domain or a logged failure.
    if (!domain) return nullptr;
    auto* o = As<SceneObject>(id);
    MonoClass* wanted = ClassOf(type);
    // GC handles keep the components alive while ToArray allocates, since that allocation can
    // trigger a collection.
    std::vector<platform::script::GcHandle> found;
    if (o && wanted) found = Redirected::GetComponents(*domain, o, wanted);
    return ToArray(*domain, found);
  });
}

MonoObject* GetComponentByNameNative(std::int64_t id, MonoString* typeName) {
  return GuardedOr<MonoObject*>(nullptr, [&]() -> MonoObject* {
    auto* o = As<SceneObject>(id);
    ScriptDomain* domain = Calling();
    if (!o || !domain) return nullptr;
    return Redirected::GetComponentByName(*domain, o, platform::script::ToUtf8(typeName));
  });
}

// which: 0 world position, 1 local position, 2 local scale.
void GetPlacement(std::int64_t id, int which, void* value) {
  auto* o = As<SceneObject>(id);
  // For a gone object the default-constructed vector is still written, so the caller's storage is
  // filled either way.
  platform::engine::Vector3 v;
  // Every selector other than 0 and 1 falls through to the local scale.
  if (o) v = which == 0 ? o->position() : which == 1 ? o->localPosition() : o->localScale();
  Vector3Binder::Write(v, value);
}
// Takes the same selectors as GetPlacement, with the same fall-through to scale. A gone object
// returns before the value is read.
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
  // Only 0 means world here; every other value reads the local rotation, and SetRotation splits
  // the same way.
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
  const std::string so = "Vestra.Engine.SceneObject", comp = "Vestra.Engine.Component";
  // Both script forms of AddComponent end in this one native call, because the type argument and
  // the System.Type parameter both reach it as a type object.
  bind("Vestra.Engine.SceneObject::AddComponentNative", &AddComponentNative)
      .Serves({1, "add a component given as type argument", so, "AddComponent", 1, {}})
      .Serves({2, "add a component given as a type object", so, "AddComponent", 0, {"System.Type"}});
  // The returned Bound holds the call list and an index, not a pointer to the entry, so it stays
  // usable after the later binds make the vector grow.
  auto get = bind("Vestra.Engine.SceneObject::GetComponentNative", &GetComponentNative);
  auto all = bind("Vestra.Engine.SceneObject::GetComponentsNative", &GetComponentsNative);
  auto byName = bind("Vestra.Engine.SceneObject::GetComponentByNameNative", &GetComponentByNameNative);
  // Each lookup can be called on a SceneObject or on a Component, so the two passes add six forms:
  // rows 3, 4 and 5, once per class.
  for (const std::string& r : {so, comp}) {
    get.Serves({3, "get a component given as type argument", r, "GetComponent", 1, {}});
    all.Serves({4, "get all components given as type argument", r, "GetComponents", 1, {}});
    byName.Serves({5, "get a component by type name", r, "GetComponent", 0, {"System.String"}});
  }
  bind("Vestra.Engine.SceneObject::GetPlacement", &GetPlacement);
  bind("Vestra.Engine.SceneObject::SetPlacement", &SetPlacement);
  bind("Vestra.Engine.SceneObject::GetRotation", &GetRotation);
  bind("Vestra.Engine.SceneObject::SetRotation", &SetRotation);
}

}  // namespace Vestra::Bindings::internal
