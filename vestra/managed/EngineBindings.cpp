// Internal calls of the engine objects as scripts see them: Vestra.Engine.Object, SceneObject,
// Component and Behaviour; and Wrap, the managed object that stands for a native one.
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "vestra/managed/InternalCalls.h"
#include "vestra/platform/engine/Animator.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Physics.h"
#include "vestra/platform/engine/Rendering.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/platform/script/ScriptDomain.h"

namespace Vestra::Core {
namespace {

using namespace internal_calls;
using platform::engine::Behaviour;
using platform::engine::Component;
using platform::engine::Object;
using platform::engine::SceneObject;
using platform::script::ToUtf8;

MonoBoolean IsAlive(std::int64_t id) { return ManagedApi::Resolve(id) != nullptr; }
MonoString* GetName(std::int64_t id) {
  Object* o = ManagedApi::Resolve(id);
  return NewString(o ? o->name() : std::string());
}
void SetName(std::int64_t id, MonoString* name) {
  if (Object* o = ManagedApi::Resolve(id)) o->SetName(ToUtf8(name));
}
MonoString* ToText(std::int64_t id) {
  Object* o = ManagedApi::Resolve(id);
  return NewString(o ? o->ToString() : "null");
}

MonoBoolean GetActiveSelf(std::int64_t id) {
  auto* o = As<SceneObject>(id);
  return o && o->activeSelf();
}
MonoBoolean GetActiveInHierarchy(std::int64_t id) {
  auto* o = As<SceneObject>(id);
  return o && o->activeInHierarchy();
}
void SetActiveFlag(std::int64_t id, MonoBoolean active) {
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

std::int64_t GetSceneObject(std::int64_t id) {
  auto* c = As<Component>(id);
  return c ? ManagedApi::Remember(c->sceneObject()) : 0;
}
MonoBoolean GetEnabled(std::int64_t id) {
  auto* b = As<Behaviour>(id);
  return b && b->enabled();
}
void SetEnabled(std::int64_t id, MonoBoolean enabled) {
  if (auto* b = As<Behaviour>(id)) b->SetEnabled(enabled != 0);
}
MonoBoolean GetActiveAndEnabled(std::int64_t id) {
  auto* b = As<Behaviour>(id);
  return b && b->isActiveAndEnabled();
}

MonoObject* WrapHere(Object* native) {
  return Guarded<MonoObject*>(nullptr, [native]() -> MonoObject* {
    platform::script::ScriptDomain* d = platform::script::ScriptDomain::Find(mono_domain_get());
    return d ? ManagedApi::Wrap(*d, native) : nullptr;
  });
}
MonoObject* CollisionCollider(std::int64_t id) {
  auto* c = As<platform::engine::Collision>(id);
  return c ? WrapHere(c->collider.Get()) : nullptr;
}
MonoObject* Collision2DCollider(std::int64_t id) {
  auto* c = As<platform::engine::Collision2D>(id);
  return c ? WrapHere(c->collider.Get()) : nullptr;
}
MonoObject* HitCollider(std::int64_t id) {
  auto* h = As<platform::engine::ControllerHit>(id);
  return h ? WrapHere(h->collider.Get()) : nullptr;
}
int ImageWidth(std::int64_t id) {
  auto* i = As<platform::engine::Image>(id);
  return i ? int(i->width) : 0;
}
int ImageHeight(std::int64_t id) {
  auto* i = As<platform::engine::Image>(id);
  return i ? int(i->height) : 0;
}

}  // namespace

void ManagedApi::RegisterEngineCalls() {
  Bind("Vestra.Engine.Collision::CollisionCollider", &CollisionCollider);
  Bind("Vestra.Engine.Collision2D::CollisionCollider", &Collision2DCollider);
  Bind("Vestra.Engine.ControllerHit::HitCollider", &HitCollider);
  Bind("Vestra.Engine.Image::GetWidth", &ImageWidth);
  Bind("Vestra.Engine.Image::GetHeight", &ImageHeight);
  Bind("Vestra.Engine.Object::IsAlive", &IsAlive);
  Bind("Vestra.Engine.Object::GetName", &GetName);
  Bind("Vestra.Engine.Object::SetName", &SetName);
  Bind("Vestra.Engine.Object::ToText", &ToText);
  Bind("Vestra.Engine.SceneObject::GetActiveSelf", &GetActiveSelf);
  Bind("Vestra.Engine.SceneObject::GetActiveInHierarchy", &GetActiveInHierarchy);
  Bind("Vestra.Engine.SceneObject::SetActiveFlag", &SetActiveFlag);
  Bind("Vestra.Engine.SceneObject::GetParent", &GetParent);
  Bind("Vestra.Engine.SceneObject::FindPath", &FindPath);
  Bind("Vestra.Engine.Component::GetSceneObject", &GetSceneObject);
  Bind("Vestra.Engine.Behaviour::GetEnabled", &GetEnabled);
  Bind("Vestra.Engine.Behaviour::SetEnabled", &SetEnabled);
  Bind("Vestra.Engine.Behaviour::GetActiveAndEnabled", &GetActiveAndEnabled);
}

namespace {
std::vector<ManagedApi::WrapperNamer>& namers() {
  static std::vector<ManagedApi::WrapperNamer> n;
  return n;
}
}  // namespace

void ManagedApi::AddWrapperNamer(WrapperNamer namer) {
  auto& n = namers();
  if (std::find(n.begin(), n.end(), namer) == n.end()) n.insert(n.begin(), namer);
}

// The managed class that stands for a native object: the nearest one the managed API has.
static const char* ManagedClassOf(Object* native) {
  using namespace platform::engine;
  if (dynamic_cast<SceneObject*>(native)) return "Vestra.Engine.SceneObject";
  if (auto* c = dynamic_cast<Component*>(native)) {
    if (dynamic_cast<Collider*>(c)) return "Vestra.Engine.Collider";
    if (dynamic_cast<Collider2D*>(c)) return "Vestra.Engine.Collider2D";
    if (dynamic_cast<Joint2D*>(c)) return "Vestra.Engine.Joint2D";
    if (dynamic_cast<Camera*>(c)) return "Vestra.Engine.Camera";
    if (dynamic_cast<Animator*>(c)) return "Vestra.Engine.Animator";
    return dynamic_cast<Behaviour*>(c) ? "Vestra.Engine.Behaviour" : "Vestra.Engine.Component";
  }
  if (dynamic_cast<Collision*>(native)) return "Vestra.Engine.Collision";
  if (dynamic_cast<Collision2D*>(native)) return "Vestra.Engine.Collision2D";
  if (dynamic_cast<ControllerHit*>(native)) return "Vestra.Engine.ControllerHit";
  if (dynamic_cast<Image*>(native)) return "Vestra.Engine.Image";
  return "Vestra.Engine.Object";
}

// A framework component whose managed API class has the full name it is registered under
// ("Vestra.Core.ClassBind"): that class, else none.
static std::optional<platform::script::ScriptType> FrameworkClassOf(platform::script::ScriptDomain& domain, Object* native) {
  for (const platform::engine::TypeInfo* t = native->type(); t != nullptr; t = t->base()) {
    if (t->fullName.starts_with("Engine.")) break;  // the engine's own: ManagedClassOf
    if (auto type = domain.FindType(t->fullName); type && !domain.IsScriptClass(type->Class())) return type;
  }
  return std::nullopt;
}

MonoObject* ManagedApi::Wrap(platform::script::ScriptDomain& domain, Object* native) {
  if (native == nullptr) return nullptr;
  const char* name = nullptr;
  for (WrapperNamer namer : namers())
    if ((name = namer(native)) != nullptr) break;
  if (name == nullptr) {
    if (auto framework = FrameworkClassOf(domain, native)) {
      MonoObject* wrapper = framework->CreateUninitialized();
      SetCounterpart(domain, wrapper, native);
      return wrapper;
    }
    name = ManagedClassOf(native);
  }
  auto type = domain.FindType(name);
  if (!type)
    throw std::logic_error(std::string("the script domain does not know ") + name +
                           ": load a script assembly that references " + AssemblyName + " first");
  MonoObject* wrapper = type->CreateUninitialized();
  SetCounterpart(domain, wrapper, native);
  return wrapper;
}

}  // namespace Vestra::Core
