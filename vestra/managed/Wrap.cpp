// Wrap: the managed object that stands for a native one, after the namers of the layers above
// and the engine's own classes.
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/engine/Animator.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Physics.h"
#include "vestra/platform/engine/Rendering.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/platform/script/ScriptDomain.h"

namespace Vestra::Core {

using platform::engine::Object;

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

// One script object per native object and domain, while scripts keep it: a native object handed
// to scripts twice (two GetComponent calls, a component and its scene object's list) is the
// same object, not a new wrapper each time.
MonoObject* ManagedApi::Wrap(platform::script::ScriptDomain& domain, Object* native) {
  if (native == nullptr) return nullptr;
  const bool alive = native->IsAlive();
  const std::int64_t id = native->instanceId();
  if (alive)
    if (MonoObject* kept = domain.FindWrapper(id); kept && CounterpartOf(domain, kept) == native) return kept;
  MonoObject* wrapper = NewWrapper(domain, native);
  if (alive) domain.KeepWrapper(id, wrapper);
  return wrapper;
}

MonoObject* ManagedApi::NewWrapper(platform::script::ScriptDomain& domain, Object* native) {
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
