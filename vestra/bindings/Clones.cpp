// The externs of managed/Clones.cs: Vestra.Engine.Object's Instantiate and FindObjectsOfType
// (redirection rows 16 and 17, binding/Redirected.h).
#include "vestra/binding/Redirected.h"
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"
#include "vestra/script_bridge/ValueTypeBinders.h"

namespace Vestra::Bindings::internal {
namespace {

using Core::Redirected;
using platform::engine::SceneObject;
using platform::script::ScriptDomain;

// form: 0 (source), 1 (source, parent), 2 (source, parent, world flag), 3 (source, position,
// rotation), 4 (source, position, rotation, parent).
MonoObject* InstantiateNative(MonoObject* source, std::int64_t sourceId, int form, std::int64_t parentId, MonoBoolean worldSpace,
                              const void* position, const void* rotation) {
  return GuardedOr<MonoObject*>(nullptr, [&]() -> MonoObject* {
    ScriptDomain* domain = Calling();
    if (!domain) return nullptr;
    // The placement starts empty and gets only what the form provides. A parentId of 0 means no
    // parent, and the world flag counts in form 2 alone, whatever the caller passes with the
    // others.
    Redirected::ClonePlacement where;
    where.parent = parentId ? As<SceneObject>(parentId) : nullptr;
    where.worldSpace = form == 2 && worldSpace;
    // Only forms 3 and 4 carry a position and rotation. For forms 0 to 2 the two pointers are not
    // read and `at` stays unset.
    if (form > 2) where.at.emplace(Vector3Binder::Read(position), QuaternionBinder::Read(rotation));
    return Redirected::Instantiate(*domain, source, sourceId, where);
  });
}

MonoArray* FindObjectsOfTypeNative(MonoObject* type) {
  return GuardedOr<MonoArray*>(nullptr, [&]() -> MonoArray* {
    ScriptDomain* domain = Calling();
    if (!domain) return nullptr;
    return ToArray(*domain, Redirected::FindObjectsOfType(*domain, ClassOf(type)));
  });
}

}  // namespace

// One extern serves all ten Instantiate forms: five parameter lists, each once as the generic
// method and once as the plain one. The `form` argument tells the native side which of the five
// shapes was called.
void BindClones(Binder& bind) {
  const std::string obj = "Vestra.Engine.Object", so = "Vestra.Engine.SceneObject";
  auto instantiate = bind("Vestra.Engine.Object::InstantiateNative", &InstantiateNative);
  const std::vector<std::vector<std::string>> clones = {
      {"T"}, {"T", so}, {"T", so, "System.Boolean"}, {"T", "Vestra.Engine.Vector3", "Vestra.Engine.Quaternion"},
      {"T", "Vestra.Engine.Vector3", "Vestra.Engine.Quaternion", so}};
  for (const auto& params : clones) instantiate.Serves({17, "clone an object", obj, "Instantiate", 1, params});
  // Taken by value because the first parameter is overwritten: {"T", so} becomes {obj, so}, the
  // overload that takes an Object. The value before the parameter list changes with it, 1 for the
  // generic forms and 0 for these.
  for (auto params : clones) {
    params[0] = obj;
    instantiate.Serves({17, "clone an object", obj, "Instantiate", 0, params});
  }
  bind("Vestra.Engine.Object::FindObjectsOfTypeNative", &FindObjectsOfTypeNative)
      .Serves({16, "find all objects of a type", obj, "FindObjectsOfType", 1, {}});
}

}  // namespace Vestra::Bindings::internal
