/*
 * Moves vector and quaternion values between the managed structs' packed floats and the engine's
 * types, and tells the managed side which operations to run natively. Read and Write convert
 * through a local float array, and the virtual copy methods and operand operations are built on
 * them. Binding must come first: it stores the domain through which the two- and four-component
 * binders later find, and then cache, the binder of three-component operands. The bits passed as a
 * mask keep one type's switches apart from another's.
 */
#include "vestra/script_bridge/ValueTypeBinders.h"

#include <mono/metadata/object.h>

#include <cstring>

#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptRuntime.h"

using platform::engine::Quaternion;
using platform::engine::Vector2;
using platform::engine::Vector3;
using platform::script::ScriptDomain;

namespace {

// N is deduced from the array reference, so sizeof covers the whole array: float[3] copies 12
// bytes. memcpy makes no demand on the alignment of the script pointer.
template <size_t N>
void ReadFloats(const void* script, float (&out)[N]) {
  std::memcpy(out, script, sizeof out);
}
template <size_t N>
void WriteFloats(const float (&in)[N], void* script) {
  std::memcpy(script, in, sizeof in);
}

}  // namespace

int NativeOperations() {
  using platform::script::ExecutionEngine;
  // From bench_script_bridge (Release): natively, Euler runs 5x faster under the JIT and 1.6x
  // under the interpreter, eulerAngles 2.7x and 10x, normalisation 3x and 1.4x; Angle 1.3x faster
  // under the JIT but slower under the interpreter, where the call costs more than its arithmetic.
  return platform::script::ScriptRuntime::Engine() == ExecutionEngine::Jit ? kEuler | kEulerAngles | kAngle | kNormalize
                                                                            : kEuler | kEulerAngles | kNormalize;
}

// With interpreter operations 1 | 2 | 8 = 11 and the rotation mask 1 | 2 | 4 = 7, Euler and
// eulerAngles go native, Angle goes managed because its bit is in the mask alone, and
// normalisation is outside the mask and stays as it was.
void UseNativeOperations(ScriptDomain& domain, int operations, int mask) {
  auto binding = domain.FindType("Vestra.Engine.ValueBinding");
  // A domain without the managed type, or without its two-argument Use, is left with its present
  // switches; neither case is an error.
  if (!binding) return;
  auto use = binding->Method("Use", 2);
  if (!use) return;
  // Mono invokes a method in the thread's current domain, so this comes before the call.
  domain.MakeCurrent();
  MonoObject* args[] = {domain.Box(std::int32_t(operations)), domain.Box(std::int32_t(mask))};
  use->Invoke(nullptr, args);
}

// ---- Vector3Binder ----

Vector3 Vector3Binder::Read(const void* script) {
  float f[3];
  ReadFloats(script, f);
  return {f[0], f[1], f[2]};
}
void Vector3Binder::Write(Vector3 value, void* script) {
  const float f[3] = {value.x, value.y, value.z};
  WriteFloats(f, script);
}
void Vector3Binder::CopyToNative(const void* script, void* native) const { *static_cast<Vector3*>(native) = Read(script); }
void Vector3Binder::CopyFromNative(const void* native, void* script) const { Write(*static_cast<const Vector3*>(native), script); }

void Vector3Binder::Bind(const std::shared_ptr<ScriptDomain>& domain, std::string_view) {
  UseNativeOperations(*domain, NativeOperations(), kNormalize);
}

// mono_object_unbox returns a pointer into the managed object; Read copies the floats out at once,
// so no interior pointer outlives the call. The caller must pass a boxed Vector3, or null for the
// default vector.
Vector3 Vector3Binder::Unbox(MonoObject* boxed) { return boxed ? Read(mono_object_unbox(boxed)) : Vector3{}; }

MonoObject* Vector3Binder::Box(ScriptDomain& domain, Vector3 value) {
  auto type = domain.FindType(kType);
  if (!type) return nullptr;
  // mono_value_box copies the struct's size from this array, so its order and length must match
  // the managed fields.
  float f[3] = {value.x, value.y, value.z};
  return mono_value_box(domain.Handle(), type->Class(), f);
}

// ---- the Vector3Binder property ----

void UsesVector3Binder::Bind(const std::shared_ptr<ScriptDomain>& domain, std::string_view) { domain_ = domain; }

Vector3Binder* UsesVector3Binder::Vector3Binder() {
  // The first answer is final, null included. Asking before Bind, or before the three-component
  // binder is registered, therefore leaves this object without one.
  if (vector3BinderGot) return vector3Binder;
  vector3BinderGot = true;
  if (auto domain = domain_.lock())
    vector3Binder = dynamic_cast<::Vector3Binder*>(domain->Binders().Find(::Vector3Binder::kType));
  return vector3Binder;
}

Vector3 UsesVector3Binder::ReadVector3(const void* script) {
  Vector3 v;
  if (auto* b = Vector3Binder()) b->CopyToNative(script, &v);
  return v;
}
void UsesVector3Binder::WriteVector3(Vector3 value, void* script) {
  // Without a binder the destination keeps its old bytes.
  if (auto* b = Vector3Binder()) b->CopyFromNative(&value, script);
}

// ---- Vector2Binder ----

Vector2 Vector2Binder::Read(const void* script) {
  float f[2];
  ReadFloats(script, f);
  return {f[0], f[1]};
}
void Vector2Binder::Write(Vector2 value, void* script) {
  const float f[2] = {value.x, value.y};
  WriteFloats(f, script);
}
void Vector2Binder::CopyToNative(const void* script, void* native) const { *static_cast<Vector2*>(native) = Read(script); }
void Vector2Binder::CopyFromNative(const void* native, void* script) const { Write(*static_cast<const Vector2*>(native), script); }
void Vector2Binder::ToVector3(const void* vector2, void* vector3) { WriteVector3(Vector3(Read(vector2)), vector3); }
void Vector2Binder::FromVector3(const void* vector3, void* vector2) { Write(Vector2(ReadVector3(vector3)), vector2); }

// ---- QuaternionBinder ----

Quaternion QuaternionBinder::Read(const void* script) {
  float f[4];
  ReadFloats(script, f);
  return {f[0], f[1], f[2], f[3]};
}
void QuaternionBinder::Write(Quaternion value, void* script) {
  const float f[4] = {value.x, value.y, value.z, value.w};
  WriteFloats(f, script);
}
void QuaternionBinder::CopyToNative(const void* script, void* native) const { *static_cast<Quaternion*>(native) = Read(script); }
void QuaternionBinder::CopyFromNative(const void* native, void* script) const {
  Write(*static_cast<const Quaternion*>(native), script);
}
// Both operands are copied out before the result is written, so result may be the same memory as
// vector3.
void QuaternionBinder::Rotate(const void* rotation, const void* vector3, void* result) {
  WriteVector3(Read(rotation) * ReadVector3(vector3), result);
}
void QuaternionBinder::Euler(const void* degrees, void* rotation) { Write(Quaternion::Euler(ReadVector3(degrees)), rotation); }
void QuaternionBinder::EulerAngles(const void* rotation, void* degrees) { WriteVector3(Read(rotation).eulerAngles(), degrees); }

void QuaternionBinder::Bind(const std::shared_ptr<ScriptDomain>& domain, std::string_view typeFullName) {
  // This override replaces the base Bind, so it has to call it: otherwise domain_ stays empty and
  // the operand lookup caches null.
  UsesVector3Binder::Bind(domain, typeFullName);
  UseNativeOperations(*domain, NativeOperations(), kEuler | kEulerAngles | kAngle);
}
