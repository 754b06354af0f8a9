// The externs of managed/Quaternion.cs: the native operations of Vestra.Engine.ValueBinding
// (Quaternion.Euler, eulerAngles, Quaternion.Angle, Vector3.normalized), values through the
// value-type binders.
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"
#include "vestra/script_bridge/ValueTypeBinders.h"

namespace Vestra::Bindings::internal {
namespace {

// Computes rotation and vector operations natively for scripts. Structs cross as raw pointers: the
// binders read the operands from the caller's memory and write the result back into storage the
// caller supplies, and only the angle is a plain return value.
void QuaternionEuler(float x, float y, float z, void* result) {
  QuaternionBinder::Write(platform::engine::Quaternion::Euler(x, y, z), result);
}
void QuaternionEulerAngles(const void* rotation, void* result) {
  Vector3Binder::Write(QuaternionBinder::Read(rotation).eulerAngles(), result);
}
float QuaternionAngle(const void* a, const void* b) {
  return platform::engine::Quaternion::Angle(QuaternionBinder::Read(a), QuaternionBinder::Read(b));
}
// Read and normalized() both finish before Write stores anything, so the operand is intact while
// it is used.
void Vector3Normalized(const void* v, void* result) { Vector3Binder::Write(Vector3Binder::Read(v).normalized(), result); }

}  // namespace

void BindQuaternion(Binder& bind) {
  // The key names only the class and method, and the binder stores the function as an untyped
  // pointer, so a parameter changed here must be changed by hand in the managed declaration too.
  bind("Vestra.Engine.ValueBinding::QuaternionEuler", &QuaternionEuler);
  bind("Vestra.Engine.ValueBinding::QuaternionEulerAngles", &QuaternionEulerAngles);
  bind("Vestra.Engine.ValueBinding::QuaternionAngle", &QuaternionAngle);
  bind("Vestra.Engine.ValueBinding::Vector3Normalized", &Vector3Normalized);
}

}  // namespace Vestra::Bindings::internal
