// The externs of managed/Tools.cs: Vestra.Core.Tools' hot component lookups, type test and
// removal (binding/Tools.h).
#include "vestra/binding/Tools.h"
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"
#include "vestra/platform/script/ScriptException.h"

namespace Vestra::Bindings::internal {
namespace {

using Core::Tools;
using platform::engine::SceneObject;
using platform::script::ScriptDomain;

// Lets scripts test an object against a type and find or destroy hot components through Tools. The
// calls run under GuardedOr, so a native exception is logged and the script gets 0, null or
// nothing. The type test has three answers: 1 for assignable, 0 for not assignable or not
// decidable, and -1 for an instance that is not a script object.
int CanAssignToNative(MonoObject* instance, MonoObject* type) {
  return GuardedOr<int>(0, [&] {
    ScriptDomain* domain = Calling();
    MonoClass* klass = ClassOf(type);
    if (!domain || !klass) return 0;
    try {
      return Tools::CanAssignTo(instance, platform::script::ScriptType(klass, domain->shared_from_this())) ? 1 : 0;
    } catch (const platform::script::ScriptException&) {
      return -1;  // not a script object: the managed side throws
    }
  });
}

void DestroyHotComponentNative(std::int64_t sceneObject, MonoObject* hotObject) {
  GuardedOr<int>(0, [&] {
    Tools::DestroyHotComponent(As<SceneObject>(sceneObject), hotObject);
    // GuardedOr must return a value, so this void operation supplies a dummy that is thrown away.
    return 0;
  });
}

MonoObject* GetHotComponentNative(std::int64_t sceneObject, MonoString* typeName, MonoBoolean inChildren) {
  return GuardedOr<MonoObject*>(nullptr, [&] {
    std::string name = platform::script::ToUtf8(typeName);
    auto* o = As<SceneObject>(sceneObject);
    return inChildren ? Tools::GetHotComponentInChildren(o, name) : Tools::GetHotComponent(o, name);
  });
}

}  // namespace

void BindTools(Binder& bind) {
  bind("Vestra.Core.Tools::CanAssignToNative", &CanAssignToNative);
  bind("Vestra.Core.Tools::DestroyHotComponentNative", &DestroyHotComponentNative);
  bind("Vestra.Core.Tools::GetHotComponentNative", &GetHotComponentNative);
}

}  // namespace Vestra::Bindings::internal
