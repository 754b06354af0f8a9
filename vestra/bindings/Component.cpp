// The externs of managed/Component.cs: Vestra.Engine.Component's scene object and
// Vestra.Engine.Behaviour's enabled flags.
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/SceneObject.h"

namespace Vestra::Bindings::internal {
namespace {

using Core::ManagedApi;
using platform::engine::Behaviour;
using platform::engine::Component;

// The scene object crosses as an id, obtained from Remember; 0 stands for no component found under
// the given id.
std::int64_t GetSceneObject(std::int64_t id) {
  auto* c = As<Component>(id);
  return c ? ManagedApi::Remember(c->sceneObject()) : 0;
}
// An id that yields no Behaviour reads as disabled, not as a failure.
MonoBoolean GetEnabled(std::int64_t id) {
  auto* b = As<Behaviour>(id);
  return b && b->enabled();
}
// Without a Behaviour under the id the call does nothing.
void SetEnabled(std::int64_t id, MonoBoolean enabled) {
  if (auto* b = As<Behaviour>(id)) b->SetEnabled(enabled != 0);
}
// Unlike GetEnabled, which reports the behaviour's own flag, this asks the engine for the combined
// active and enabled state.
MonoBoolean GetActiveAndEnabled(std::int64_t id) {
  auto* b = As<Behaviour>(id);
  return b && b->isActiveAndEnabled();
}

}  // namespace

void BindComponent(Binder& bind) {
  bind("Vestra.Engine.Component::GetSceneObject", &GetSceneObject);
  bind("Vestra.Engine.Behaviour::GetEnabled", &GetEnabled);
  bind("Vestra.Engine.Behaviour::SetEnabled", &SetEnabled);
  bind("Vestra.Engine.Behaviour::GetActiveAndEnabled", &GetActiveAndEnabled);
}

}  // namespace Vestra::Bindings::internal
