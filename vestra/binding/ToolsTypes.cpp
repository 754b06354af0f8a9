#include "vestra/binding/ToolsTypes.h"

#include <mono/metadata/class.h>

#include <string>

#include "vestra/managed/ManagedApi.h"

namespace Vestra::Core {

// The managed API's engine classes "Vestra.Engine.X" stand for the engine's "Engine.X"; the
// framework's own components are registered under the full name of their managed class
// ("Vestra.Core.ClassBind").
const platform::engine::TypeInfo* Tools::NativeTypeOf(MonoClass* klass) {
  if (klass == nullptr) return nullptr;
  std::string ns = mono_class_get_namespace(klass);
  // The UI elements' managed classes (Vestra.Engine.UI.Text...) stand for "UI.Text"...
  std::string name = ns == "Vestra.Engine"      ? "Engine." + std::string(mono_class_get_name(klass))
                     : ns == "Vestra.Engine.UI" ? "UI." + std::string(mono_class_get_name(klass))
                                                : (ns.empty() ? "" : ns + ".") + mono_class_get_name(klass);
  const platform::engine::TypeInfo* info = platform::engine::TypeRegistry::Find(name);
  return info && info->isComponent ? info : nullptr;
}

std::vector<platform::script::GcHandle> Tools::FindObjectsOfTypeAll(platform::script::ScriptDomain& domain, MonoClass* wanted) {
  std::vector<platform::script::GcHandle> found;
  if (wanted == nullptr) return found;
  const bool script = domain.IsScriptClass(wanted);
  const platform::engine::TypeInfo* native = script ? nullptr : NativeTypeOf(wanted);
  for (platform::engine::Component* c : FindObjectsOfTypeAll<platform::engine::Component>()) {
    if (script) {
      if (MonoObject* s = CarriedAs(c, wanted, domain)) found.push_back(domain.Hold(s));
    } else if (const platform::engine::TypeInfo* t = native ? c->type() : nullptr; t && t->IsA(native->fullName)) {
      found.push_back(domain.Hold(ManagedApi::Wrap(domain, c)));
    }
  }
  return found;
}

}  // namespace Vestra::Core
