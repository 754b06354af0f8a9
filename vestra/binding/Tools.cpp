#include "vestra/binding/Tools.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>

#include <array>
#include <typeinfo>

#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Find.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptException.h"
#include "vestra/script_bridge/BehaviourAdapter.h"

namespace Vestra::Core {
namespace {

using platform::engine::Component;
using platform::engine::SceneObject;
using platform::script::AdaptorObject;
using platform::script::ScriptDomain;
using platform::script::ScriptType;

// The domain that type names are looked up in.
std::shared_ptr<ScriptDomain> NameDomain() {
  if (ManagedApi::CurrentDomain) return ManagedApi::CurrentDomain;
  ScriptDomain* d = ScriptDomain::Find(mono_domain_get());
  return d ? d->shared_from_this() : nullptr;
}

MonoObject* EmptyArray(const std::shared_ptr<ScriptDomain>& domain) {
  if (!domain) return nullptr;
  return reinterpret_cast<MonoObject*>(mono_array_new(domain->Handle(), mono_get_object_class(), 0));
}

// The runtime's assignability test, remembered: every call into the runtime costs more than the
// whole test here. Classes live as long as their domain, so the memory is of one domain.
class Assignability {
 public:
  bool Test(std::uint64_t domain, MonoClass* wanted, MonoClass* klass) {
    if (domain != domain_) {
      entries_.fill({});
      domain_ = domain;
    }
    std::uint64_t h = (reinterpret_cast<std::uintptr_t>(wanted) ^ (reinterpret_cast<std::uintptr_t>(klass) << 1)) *
                      0x9E3779B97F4A7C15ull;
    Entry& e = entries_[h >> 58];  // 64 entries
    if (e.wanted != wanted || e.klass != klass) e = {wanted, klass, mono_class_is_assignable_from(wanted, klass) != 0};
    return e.result;
  }

 private:
  struct Entry {
    MonoClass* wanted = nullptr;
    MonoClass* klass = nullptr;
    bool result = false;
  };
  std::array<Entry, 64> entries_{};
  std::uint64_t domain_ = 0;
};
Assignability& assignability() {
  static Assignability a;
  return a;
}

MonoObject* Carried(std::uint64_t domain, Component* c, MonoClass* wanted) {
  if (c == nullptr || wanted == nullptr) return nullptr;
  AdaptorObject* a = Tools::AsAdaptor(c);
  if (a == nullptr) return nullptr;
  MonoClass* klass = a->ScriptClass();
  if (klass == nullptr || !assignability().Test(domain, wanted, klass)) return nullptr;
  return a->ScriptInstance();
}

// The script objects of `wanted` that `candidates` carry, as a new object[] of `domain`.
template <class Range>
MonoObject* Collect(ScriptDomain& domain, const Range& candidates, MonoClass* wanted) {
  const std::uint64_t serial = domain.Serial();
  // Matches wait on the native stack, where the collector sees (and keeps) them.
  std::array<MonoObject*, 16> found;
  size_t n = 0;
  bool overflow = false;
  for (Component* c : candidates)
    if (MonoObject* s = Carried(serial, c, wanted)) {
      if (n == found.size()) {
        overflow = true;
        break;
      }
      found[n++] = s;
    }
  if (overflow) {  // count, then fill (the objects are fetched again after the allocation)
    n = 0;
    for (Component* c : candidates) n += Carried(serial, c, wanted) != nullptr;
    MonoArray* all = mono_array_new(domain.Handle(), mono_get_object_class(), n);
    size_t i = 0;
    for (Component* c : candidates)
      if (MonoObject* s = Carried(serial, c, wanted); s && i < n) mono_array_setref(all, i++, s);
    return reinterpret_cast<MonoObject*>(all);
  }
  MonoArray* result = mono_array_new(domain.Handle(), mono_get_object_class(), n);
  for (size_t i = 0; i < n; ++i) mono_array_setref(result, i, found[i]);
  return reinterpret_cast<MonoObject*>(result);
}

std::vector<Component*> InTree(SceneObject* o) {
  std::vector<Component*> all;
  o->ForEachInTree(true, [&all](const SceneObject* s) { all.insert(all.end(), s->components().begin(), s->components().end()); });
  return all;
}

}  // namespace

MonoObject* Tools::CarriedAs(Component* component, MonoClass* wanted, const ScriptDomain& domain) {
  return Carried(domain.Serial(), component, wanted);
}

AdaptorObject* Tools::AsAdaptor(Component* component) {
  if (component == nullptr) return nullptr;
  if (typeid(*component) == typeid(BehaviourAdapter::Adaptor)) return static_cast<BehaviourAdapter::Adaptor*>(component);
  return dynamic_cast<AdaptorObject*>(component);
}

SceneObject* Tools::GetSceneObject(platform::engine::Object* ins) {
  if (ins == nullptr) return nullptr;
  if (auto* o = dynamic_cast<SceneObject*>(ins)) return o;
  if (auto* c = dynamic_cast<Component*>(ins)) return c->sceneObject();
  return nullptr;
}

SceneObject* Tools::GetSceneObject(MonoObject* ins) {
  if (ins == nullptr) return nullptr;
  ScriptDomain* domain = ScriptDomain::Find(mono_object_get_domain(ins));
  if (domain == nullptr) return nullptr;
  MonoClass* klass = mono_object_get_class(ins);
  if (domain->IsScriptClass(klass)) return FindSceneObjectForHotClass(ins);
  // A managed API object stands for a native one (a scene object, a component).
  auto object = domain->FindType("Vestra.Engine.Object");
  if (!object || !mono_class_is_assignable_from(object->Class(), klass)) return nullptr;
  return GetSceneObject(ManagedApi::CounterpartOf(*domain, ins));
}

SceneObject* Tools::FindSceneObjectForHotClass(MonoObject* instance) {
  if (instance == nullptr) return nullptr;
  ScriptDomain* domain = ScriptDomain::Find(mono_object_get_domain(instance));
  if (domain == nullptr) return nullptr;
  ScriptType type = domain->TypeOf(instance);
  auto behaviour = domain->FindType(BehaviourAdapter::kBaseType);
  if (!behaviour || !type.IsSubclassOf(*behaviour)) return nullptr;
  auto base = type.BaseType();
  if (!base || !base->Property("sceneObject")) return nullptr;
  // The property reads the carrier's scene object: read it on the carrier natively.
  auto* carrier = dynamic_cast<Component*>(ManagedApi::CounterpartOf(*domain, instance));
  return carrier ? carrier->sceneObject() : nullptr;
}

std::vector<Component*> Tools::GetAllBehaviourAdapters() {
  std::vector<Component*> adapters;
  for (platform::engine::Behaviour* b : platform::engine::FindActiveBehaviours())
    if (AsAdaptor(b)) adapters.push_back(b);
  return adapters;
}

bool Tools::CanAssignTo(MonoObject* instance, const ScriptType& type) {
  ScriptDomain* domain = instance ? ScriptDomain::Find(mono_object_get_domain(instance)) : nullptr;
  if (domain == nullptr || !domain->IsScriptClass(mono_object_get_class(instance))) {
    std::string kind = "System.InvalidCastException";
    std::string message = "Tools.CanAssignTo: the object is not an object of a script class";
    throw platform::script::ScriptException(kind, message, {}, kind + ": " + message);
  }
  auto wanted = domain->FindType(type.FullName());
  return wanted && mono_class_is_assignable_from(wanted->Class(), mono_object_get_class(instance));
}

MonoObject* Tools::GetHotComponent(SceneObject* sceneObject, std::string_view typeName) {
  auto domain = NameDomain();
  if (!domain) return nullptr;
  auto type = domain->FindType(typeName);
  if (!type || sceneObject == nullptr) return EmptyArray(domain);
  return Collect(*domain, sceneObject->components(), type->Class());
}

MonoObject* Tools::GetHotComponent(SceneObject* sceneObject, const ScriptType& type) {
  if (sceneObject == nullptr) return EmptyArray(type.Domain());
  return Collect(*type.Domain(), sceneObject->components(), type.Class());
}

MonoObject* Tools::GetHotComponent(std::span<Component* const> adapters, const ScriptType& type) {
  return Collect(*type.Domain(), adapters, type.Class());
}

MonoObject* Tools::GetHotComponent(const std::vector<Component*>& adapters, const ScriptType& type) {
  return Collect(*type.Domain(), adapters, type.Class());
}

MonoObject* Tools::GetHotComponentInChildren(SceneObject* sceneObject, std::string_view typeName) {
  auto domain = NameDomain();
  if (!domain) return nullptr;
  auto type = domain->FindType(typeName);
  if (!type || sceneObject == nullptr) return EmptyArray(domain);
  return Collect(*domain, InTree(sceneObject), type->Class());
}

void Tools::DestroyHotComponent(SceneObject* sceneObject, MonoObject* hotObject) {
  if (sceneObject == nullptr || hotObject == nullptr) return;
  std::vector<Component*> doomed;
  for (Component* c : sceneObject->components())
    if (AdaptorObject* a = AsAdaptor(c); a && a->ScriptInstance() == hotObject && dynamic_cast<platform::engine::Behaviour*>(c))
      doomed.push_back(c);
  for (Component* c : doomed) platform::engine::Destroy(c);
}

}  // namespace Vestra::Core
