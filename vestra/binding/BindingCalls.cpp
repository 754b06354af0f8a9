#include "vestra/binding/BindingCalls.h"

#include <mono/metadata/class.h>
#include <mono/metadata/reflection.h>

#include <exception>
#include <string>

#include "vestra/binding/Redirected.h"
#include "vestra/binding/Tools.h"
#include "vestra/managed/InternalCalls.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptException.h"
#include "vestra/script_bridge/BehaviourAdapter.h"

namespace Vestra::Core {
namespace {

using namespace internal_calls;
using platform::engine::Component;
using platform::engine::SceneObject;
using platform::script::ScriptDomain;

ScriptDomain* Calling() { return ScriptDomain::Find(mono_domain_get()); }

MonoClass* ClassOf(MonoObject* type) {
  if (type == nullptr) return nullptr;
  return mono_class_from_mono_type(mono_reflection_type_get_type(reinterpret_cast<MonoReflectionType*>(type)));
}

// What component `c` is to a script asking for `wanted`: its script object when it is an adaptor
// whose script object fits, its managed wrapper when it is a native component of that engine
// type, else null.
MonoObject* AsWanted(ScriptDomain& domain, Component* c, MonoClass* wanted, const platform::engine::TypeInfo* native) {
  if (Tools::AsAdaptor(c)) return Tools::CarriedAs(c, wanted, domain);
  const platform::engine::TypeInfo* t = c->type();
  if (native && t && t->IsA(native->fullName)) return ManagedApi::Wrap(domain, c);
  return nullptr;
}

MonoObject* GetComponentNative(std::int64_t id, MonoObject* type) {
  return Guarded<MonoObject*>(nullptr, [&]() -> MonoObject* {
    auto* o = As<SceneObject>(id);
    ScriptDomain* domain = Calling();
    MonoClass* wanted = ClassOf(type);
    if (!o || !domain || !wanted) return nullptr;
    const platform::engine::TypeInfo* native = Tools::NativeTypeOf(wanted);
    for (Component* c : o->components())
      if (MonoObject* found = AsWanted(*domain, c, wanted, native)) return found;
    return nullptr;
  });
}

MonoArray* GetComponentsNative(std::int64_t id, MonoObject* type) {
  return Guarded<MonoArray*>(nullptr, [&]() -> MonoArray* {
    ScriptDomain* domain = Calling();
    if (!domain) return nullptr;
    auto* o = As<SceneObject>(id);
    MonoClass* wanted = ClassOf(type);
    // Matches are kept as handles while the array is made.
    std::vector<platform::script::GcHandle> found;
    if (o && wanted) {
      const platform::engine::TypeInfo* native = Tools::NativeTypeOf(wanted);
      for (Component* c : o->components())
        if (MonoObject* m = AsWanted(*domain, c, wanted, native)) found.push_back(domain->Hold(m));
    }
    MonoArray* all = mono_array_new(domain->Handle(), mono_get_object_class(), found.size());
    for (size_t i = 0; i < found.size(); ++i) mono_array_setref(all, i, found[i].Get());
    return all;
  });
}

int CanAssignToNative(MonoObject* instance, MonoObject* type) {
  return Guarded<int>(0, [&] {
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
  Guarded<int>(0, [&] {
    Tools::DestroyHotComponent(As<SceneObject>(sceneObject), hotObject);
    return 0;
  });
}

MonoObject* GetHotComponentNative(std::int64_t sceneObject, MonoString* typeName, MonoBoolean inChildren) {
  return Guarded<MonoObject*>(nullptr, [&] {
    std::string name = platform::script::ToUtf8(typeName);
    auto* o = As<SceneObject>(sceneObject);
    return inChildren ? Tools::GetHotComponentInChildren(o, name) : Tools::GetHotComponent(o, name);
  });
}

}  // namespace

void RegisterBindingCalls() {
  RegisterRedirectedCalls();
  Bind("Vestra.Engine.SceneObject::GetComponentNative", &GetComponentNative);
  Bind("Vestra.Engine.SceneObject::GetComponentsNative", &GetComponentsNative);
  Bind("Vestra.Core.Tools::CanAssignToNative", &CanAssignToNative);
  Bind("Vestra.Core.Tools::DestroyHotComponentNative", &DestroyHotComponentNative);
  Bind("Vestra.Core.Tools::GetHotComponentNative", &GetHotComponentNative);
}

}  // namespace Vestra::Core
