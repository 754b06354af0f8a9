// The externs of managed/Object.cs: Vestra.Engine.Object's liveness, name and text.
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"
#include "vestra/platform/engine/Object.h"

namespace Vestra::Bindings::internal {
namespace {

using Core::ManagedApi;
using platform::engine::Object;
using platform::script::ToUtf8;

// A managed object can outlast its native counterpart; it counts as alive as long as its id still
// resolves.
MonoBoolean IsAlive(std::int64_t id) { return ManagedApi::Resolve(id) != nullptr; }
// A dead object has an empty name, so reading it does not fail.
MonoString* GetName(std::int64_t id) {
  Object* o = ManagedApi::Resolve(id);
  return NewString(o ? o->name() : std::string());
}
// Renaming a dead object is ignored.
void SetName(std::int64_t id, MonoString* name) {
  if (Object* o = ManagedApi::Resolve(id)) o->SetName(ToUtf8(name));
}
// A dead object prints as the word "null", unlike GetName's empty string.
MonoString* ToText(std::int64_t id) {
  Object* o = ManagedApi::Resolve(id);
  return NewString(o ? o->ToString() : "null");
}

}  // namespace

void BindObject(Binder& bind) {
  bind("Vestra.Engine.Object::IsAlive", &IsAlive);
  bind("Vestra.Engine.Object::GetName", &GetName);
  bind("Vestra.Engine.Object::SetName", &SetName);
  bind("Vestra.Engine.Object::ToText", &ToText);
}

}  // namespace Vestra::Bindings::internal
