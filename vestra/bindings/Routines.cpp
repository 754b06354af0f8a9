// The externs of managed/Routines.cs: Behaviour.StartRoutine / StopAllRoutines, the handles of
// started routines (Vestra.Engine.Routine), and Vestra.Engine.AsyncOperation, what script routines
// yield to wait for a native operation.
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/script_bridge/RoutineAdapter.h"
#include "vestra/script_bridge/ScriptRoutines.h"

namespace Vestra::Bindings::internal {
namespace {

using Core::ManagedApi;
using Core::ScriptRoutines;
using platform::engine::Behaviour;

// Starts script routines on a native Behaviour and lets scripts watch or stop them through integer
// handles. A start stores the routine with ScriptRoutines, and the later calls find it there by
// its handle. A missing behaviour, domain or enumerator still gets a handle, to an empty routine,
// while a native exception is logged and gives 0.
std::int64_t StartRoutineNative(std::int64_t behaviour, MonoObject* enumerator) {
  return GuardedOr<std::int64_t>(0, [&] {
    auto* b = As<Behaviour>(behaviour);
    platform::script::ScriptDomain* domain = Calling();
    if (!b || !domain || !enumerator) return ScriptRoutines::Remember({});
    return ScriptRoutines::Remember(RoutineAdapter::Start(*b, *domain, enumerator));
  });
}
void StopAllRoutinesNative(std::int64_t behaviour) {
  // A behaviour that is gone makes this do nothing. The handles given out earlier are not touched
  // here.
  if (auto* b = As<Behaviour>(behaviour)) b->StopAllRoutines();
}
MonoBoolean RoutineIsDone(std::int64_t handle) { return ScriptRoutines::Find(handle).IsDone(); }
void RoutineStop(std::int64_t handle) { ScriptRoutines::Find(handle).Stop(); }

// This id goes to ManagedApi, not to ScriptRoutines, so a routine handle must not be passed here.
MonoBoolean AsyncOperationIsDone(std::int64_t id) { return ManagedApi::AsyncOperationDone(id); }

}  // namespace

void BindRoutines(Binder& bind) {
  bind("Vestra.Engine.Behaviour::StartRoutineNative", &StartRoutineNative);
  bind("Vestra.Engine.Behaviour::StopAllRoutinesNative", &StopAllRoutinesNative);
  bind("Vestra.Engine.Routine::IsDoneNative", &RoutineIsDone);
  bind("Vestra.Engine.Routine::StopNative", &RoutineStop);
  bind("Vestra.Engine.AsyncOperation::IsDoneNative", &AsyncOperationIsDone);
}

}  // namespace Vestra::Bindings::internal
