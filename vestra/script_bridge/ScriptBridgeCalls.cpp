/*
 * Carries calls from managed script classes to native routines, quaternion and vector maths, and
 * scene objects. Objects arrive as 64-bit ids that As turns into typed pointers, checked before
 * use; value types arrive as raw pointers that the binders read and write. A started routine is
 * kept in ScriptRoutines and later queried or stopped by the number returned at its start. Scripts
 * reach these functions by the managed names that RegisterScriptBridgeCalls binds.
 */
#include "vestra/script_bridge/ScriptBridgeCalls.h"

#include <exception>

#include "vestra/managed/InternalCalls.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Find.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/script_bridge/AsyncStateMachineAdaptor.h"
#include "vestra/script_bridge/RoutineAdapter.h"
#include "vestra/script_bridge/ScriptRoutines.h"
#include "vestra/script_bridge/ValueTypeBinders.h"

namespace Vestra::Core {
namespace {

using namespace internal_calls;
using platform::engine::Behaviour;
using platform::engine::SceneObject;

std::int64_t StartRoutineNative(std::int64_t behaviour, MonoObject* enumerator) {
  return Guarded<std::int64_t>(0, [&] {
    auto* b = As<Behaviour>(behaviour);
    platform::script::ScriptDomain* domain = platform::script::ScriptDomain::Find(mono_domain_get());
    // A missing behaviour, domain or enumerator still yields a handle: an empty routine is
    // remembered, and the script sees one that is already done.
    if (!b || !domain || !enumerator) return ScriptRoutines::Remember({});
    IAsyncStateMachineClassInheritanceAdaptor::EnsurePump(domain->Handle());
    auto routine = RoutineAdapter::Wrap(domain->shared_from_this(), enumerator);
    return ScriptRoutines::Remember(b->StartRoutine(RoutineAdapter::Run(std::move(routine))));
  });
}
void StopAllRoutinesNative(std::int64_t behaviour) {
  if (auto* b = As<Behaviour>(behaviour)) b->StopAllRoutines();
}
// An unknown handle, 0 included, reports done, because Find then answers with an empty routine.
MonoBoolean RoutineIsDone(std::int64_t handle) { return ScriptRoutines::Find(handle).IsDone(); }
// Stops through a copy of the handle; the table entry stays until a later sweep in Remember.
void RoutineStop(std::int64_t handle) { ScriptRoutines::Find(handle).Stop(); }

void RequestDrain() { IAsyncStateMachineClassInheritanceAdaptor::RequestDrain(); }

// A struct result goes out through a pointer to the caller's storage, while a plain float, as in
// QuaternionAngle, is returned directly.
void QuaternionEuler(float x, float y, float z, void* result) {
  QuaternionBinder::Write(platform::engine::Quaternion::Euler(x, y, z), result);
}
void QuaternionEulerAngles(const void* rotation, void* result) {
  Vector3Binder::Write(QuaternionBinder::Read(rotation).eulerAngles(), result);
}
float QuaternionAngle(const void* a, const void* b) {
  return platform::engine::Quaternion::Angle(QuaternionBinder::Read(a), QuaternionBinder::Read(b));
}
void Vector3Normalized(const void* v, void* result) { Vector3Binder::Write(Vector3Binder::Read(v).normalized(), result); }

std::int64_t FindActiveNative(MonoString* nameOrPath) {
  return ManagedApi::Remember(platform::engine::FindActive(platform::script::ToUtf8(nameOrPath)));
}

// which: 0 world position, 1 local position, 2 local scale.
void GetPlacement(std::int64_t id, int which, void* value) {
  auto* o = As<SceneObject>(id);
  platform::engine::Vector3 v;
  // Any which other than 0 or 1 reads the scale. With no scene object behind the id, a
  // default-constructed vector is written, so the caller's storage is filled either way.
  if (o) v = which == 0 ? o->position() : which == 1 ? o->localPosition() : o->localScale();
  Vector3Binder::Write(v, value);
}
void SetPlacement(std::int64_t id, int which, const void* value) {
  auto* o = As<SceneObject>(id);
  // Unlike the getter, the setter does nothing without an object, and the value is not read.
  if (!o) return;
  platform::engine::Vector3 v = Vector3Binder::Read(value);
  if (which == 0) o->SetPosition(v);
  else if (which == 1) o->SetLocalPosition(v);
  else o->SetLocalScale(v);
}
// which: 0 world rotation, 1 local.
void GetRotation(std::int64_t id, int which, void* value) {
  auto* o = As<SceneObject>(id);
  platform::engine::Quaternion q;
  if (o) q = which == 0 ? o->rotation() : o->localRotation();
  QuaternionBinder::Write(q, value);
}
void SetRotation(std::int64_t id, int which, const void* value) {
  auto* o = As<SceneObject>(id);
  if (!o) return;
  platform::engine::Quaternion q = QuaternionBinder::Read(value);
  if (which == 0) o->SetRotation(q);
  else o->SetLocalRotation(q);
}

}  // namespace

// The string is the managed type's full name, two colons and the method name. A rename or a
// changed parameter on one side has to be matched on the other.
void RegisterScriptBridgeCalls() {
  Bind("Vestra.Engine.Behaviour::StartRoutineNative", &StartRoutineNative);
  Bind("Vestra.Engine.Behaviour::StopAllRoutinesNative", &StopAllRoutinesNative);
  Bind("Vestra.Engine.Routine::IsDoneNative", &RoutineIsDone);
  Bind("Vestra.Engine.Routine::StopNative", &RoutineStop);
  Bind("Vestra.Engine.MainThreadContext::RequestDrain", &RequestDrain);
  Bind("Vestra.Engine.ValueBinding::QuaternionEuler", &QuaternionEuler);
  Bind("Vestra.Engine.ValueBinding::QuaternionEulerAngles", &QuaternionEulerAngles);
  Bind("Vestra.Engine.ValueBinding::QuaternionAngle", &QuaternionAngle);
  Bind("Vestra.Engine.ValueBinding::Vector3Normalized", &Vector3Normalized);
  Bind("Vestra.Engine.SceneObject::FindActiveNative", &FindActiveNative);
  Bind("Vestra.Engine.SceneObject::GetPlacement", &GetPlacement);
  Bind("Vestra.Engine.SceneObject::SetPlacement", &SetPlacement);
  Bind("Vestra.Engine.SceneObject::GetRotation", &GetRotation);
  Bind("Vestra.Engine.SceneObject::SetRotation", &SetRotation);
}

}  // namespace Vestra::Core
