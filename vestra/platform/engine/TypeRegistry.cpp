#include "vestra/platform/engine/TypeRegistry.h"

#include <deque>
#include <map>
#include <unordered_map>

#include "vestra/platform/engine/Animator.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Physics.h"
#include "vestra/platform/engine/Rendering.h"

namespace platform::engine {
namespace {

struct Registry {
  std::deque<TypeInfo> types;  // stable addresses
  std::map<std::string, TypeInfo*, std::less<>> byName;
  std::unordered_map<std::type_index, TypeInfo*> byType;
};

TypeInfo* PutInto(Registry& r, TypeInfo info) {
  auto it = r.byName.find(info.fullName);
  TypeInfo* slot;
  if (it != r.byName.end()) {
    slot = it->second;
    if (slot->cppType != info.cppType) r.byType.erase(slot->cppType);
    *slot = std::move(info);
  } else {
    r.types.push_back(std::move(info));
    slot = &r.types.back();
    r.byName.emplace(slot->fullName, slot);
  }
  if (slot->cppType != std::type_index(typeid(void))) r.byType[slot->cppType] = slot;
  return slot;
}

template <class T>
TypeInfo Builtin(const char* name, const char* base, bool component, bool behaviour) {
  TypeInfo t;
  t.fullName = name;
  t.baseFullName = base;
  t.cppType = std::type_index(typeid(T));
  t.isComponent = component;
  t.isBehaviour = behaviour;
  return t;
}

// The engine's parts that nothing simulates yet (Physics.h, Rendering.h, Animator.h).
template <class T>
TypeInfo Part(const char* name, const char* base) {
  TypeInfo t = Builtin<T>(name, base, std::is_base_of_v<Component, T>, std::is_base_of_v<Behaviour, T>);
  t.factory = [] { return std::unique_ptr<Object>(new T()); };
  return t;
}

Registry& registry() {
  static Registry& r = *[] {  // never destroyed: objects may ask for their type until exit
    auto* made = new Registry;
    Registry& r = *made;
    PutInto(r, Builtin<Object>("Engine.Object", "", false, false));
    PutInto(r, Builtin<SceneObject>("Engine.SceneObject", "Engine.Object", false, false));
    PutInto(r, Builtin<Component>("Engine.Component", "Engine.Object", true, false));
    PutInto(r, Builtin<Behaviour>("Engine.Behaviour", "Engine.Component", true, true));
    PutInto(r, Part<Collider>("Engine.Collider", "Engine.Component"));
    PutInto(r, Part<Collider2D>("Engine.Collider2D", "Engine.Component"));
    PutInto(r, Part<Joint2D>("Engine.Joint2D", "Engine.Component"));
    PutInto(r, Part<Collision>("Engine.Collision", "Engine.Object"));
    PutInto(r, Part<Collision2D>("Engine.Collision2D", "Engine.Object"));
    PutInto(r, Part<ControllerHit>("Engine.ControllerHit", "Engine.Object"));
    PutInto(r, Part<Camera>("Engine.Camera", "Engine.Behaviour"));
    PutInto(r, Part<Image>("Engine.Image", "Engine.Object"));
    PutInto(r, Part<Animator>("Engine.Animator", "Engine.Behaviour"));
    return made;
  }();
  return r;
}

}  // namespace

const char* FieldKindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::Bool: return "Bool";
    case FieldKind::Int: return "Int";
    case FieldKind::Float: return "Float";
    case FieldKind::Double: return "Double";
    case FieldKind::String: return "String";
    case FieldKind::ObjectRef: return "ObjectRef";
  }
  return "?";
}

const TypeInfo* TypeInfo::base() const { return baseFullName.empty() ? nullptr : TypeRegistry::Find(baseFullName); }

bool TypeInfo::IsA(std::string_view name) const {
  int guard = 0;  // a cycle of bases (a bad registration) must not hang
  for (const TypeInfo* t = this; t && guard < 64; t = t->base(), ++guard)
    if (t->fullName == name) return true;
  return false;
}

const FieldInfo* TypeInfo::FindField(std::string_view name) const {
  int guard = 0;
  for (const TypeInfo* t = this; t && guard < 64; t = t->base(), ++guard)
    for (const FieldInfo& f : t->fields)
      if (f.name == name) return &f;
  return nullptr;
}

std::vector<const FieldInfo*> TypeInfo::AllFields() const {
  std::vector<const TypeInfo*> chain;
  for (const TypeInfo* t = this; t && chain.size() < 64; t = t->base()) chain.push_back(t);
  std::vector<const FieldInfo*> out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const FieldInfo& f : (*it)->fields) out.push_back(&f);
  return out;
}

const MethodInfo* TypeInfo::FindMethod(std::string_view name, int parameterCount) const {
  int guard = 0;
  for (const TypeInfo* t = this; t && guard < 64; t = t->base(), ++guard)
    for (const MethodInfo& m : t->methods)
      if (m.name == name && m.parameterCount == parameterCount) return &m;
  return nullptr;
}

TypeInfo* TypeRegistry::Put(TypeInfo info) { return PutInto(registry(), std::move(info)); }

const TypeInfo* TypeRegistry::Find(std::string_view fullName) {
  Registry& r = registry();
  auto it = r.byName.find(fullName);
  return it == r.byName.end() ? nullptr : it->second;
}

const TypeInfo* TypeRegistry::Find(std::type_index type) {
  Registry& r = registry();
  auto it = r.byType.find(type);
  return it == r.byType.end() ? nullptr : it->second;
}

std::unique_ptr<Object> TypeRegistry::Create(std::string_view fullName) {
  const TypeInfo* t = Find(fullName);
  if (!t || !t->factory) {
    Console::LogError("TypeRegistry: \"" + std::string(fullName) +
                      (t ? "\" has no factory (it is abstract or needs constructor arguments)"
                         : "\" is not registered"));
    return nullptr;
  }
  return t->factory();
}

std::vector<const TypeInfo*> TypeRegistry::All() {
  std::vector<const TypeInfo*> out;
  for (const TypeInfo& t : registry().types) out.push_back(&t);
  return out;
}

}  // namespace platform::engine
