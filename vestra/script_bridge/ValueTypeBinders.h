// The value-type binders of the engine's vectors and rotations: Vector3Binder, Vector2Binder,
// QuaternionBinder (registered by RegisterValueTypeBinderHelper).
//
// The managed API's Vestra.Engine.Vector3, Vector2 and Quaternion are plain structs of 32-bit
// floats (x, y, z; x, y; x, y, z, w) with their arithmetic in managed code, the engine's semantics
// included (managed/Vector3.cs...). A binder copies values between that representation and the
// engine's own types (platform/engine/Vector3.h...), wherever native code takes or gives one (the
// placement of scene objects, for instance), and, when registered, switches operations of its type
// to native code where that pays: the trigonometry of rotations (Euler, eulerAngles, Angle) and
// the square root of normalisation, as NativeOperations says for the engine in use; the plain
// arithmetic stays managed, where a call into native code costs more than the operation
// (bench/script_bridge measures both; docs/script-bridge.md).
//
// Vector2Binder and QuaternionBinder read and write three-component operands through the domain's
// Vector3Binder (their Vector3Binder property: looked up once, kept only if it is one). Main
// thread only, like the domain.
#pragma once

#include <mono/metadata/object.h>

#include <memory>

#include "vestra/platform/engine/Quaternion.h"
#include "vestra/platform/engine/Vector2.h"
#include "vestra/platform/engine/Vector3.h"
#include "vestra/platform/script/ValueTypeBinder.h"

namespace platform::script {
class ScriptDomain;
}

// The operations of the managed value types that can run natively (bits of ValueBinding.Use).
enum NativeOperation : int { kEuler = 1, kEulerAngles = 2, kAngle = 4, kNormalize = 8 };
// Which of them run natively under the execution engine of this process (measured:
// bench/script_bridge, docs/script-bridge.md).
int NativeOperations();
// Switches the operations of `mask` in `domain` to native code where `operations` has their bit.
void UseNativeOperations(platform::script::ScriptDomain& domain, int operations, int mask);

class Vector3Binder : public platform::script::ValueTypeBinder {
 public:
  static constexpr const char* kType = "Vestra.Engine.Vector3";
  std::size_t Size() const override { return sizeof(float) * 3; }
  void CopyToNative(const void* script, void* native) const override;
  void CopyFromNative(const void* native, void* script) const override;

  // The struct's bytes (x, y, z) to an engine vector and back.
  static platform::engine::Vector3 Read(const void* script);
  static void Write(platform::engine::Vector3 value, void* script);
  // Boxed values (a Vestra.Engine.Vector3 object) of `domain`.
  static platform::engine::Vector3 Unbox(MonoObject* boxed);
  static MonoObject* Box(platform::script::ScriptDomain& domain, platform::engine::Vector3 value);

  // Switches Vector3.normalized to native code where that pays.
  void Bind(const std::shared_ptr<platform::script::ScriptDomain>& domain, std::string_view typeFullName) override;
};

// Shared by the binders that work with three-component operands.
class UsesVector3Binder : public platform::script::ValueTypeBinder {
 public:
  void Bind(const std::shared_ptr<platform::script::ScriptDomain>& domain, std::string_view typeFullName) override;
  // The domain's binder of Vestra.Engine.Vector3 when it is a Vector3Binder, else null; asked
  // once.
  ::Vector3Binder* Vector3Binder();

  ::Vector3Binder* vector3Binder = nullptr;
  bool vector3BinderGot = false;

 protected:
  // A three-component operand through the property (zero without a binder).
  platform::engine::Vector3 ReadVector3(const void* script);
  void WriteVector3(platform::engine::Vector3 value, void* script);
  std::weak_ptr<platform::script::ScriptDomain> domain_;
};

class Vector2Binder : public UsesVector3Binder {
 public:
  static constexpr const char* kType = "Vestra.Engine.Vector2";
  std::size_t Size() const override { return sizeof(float) * 2; }
  void CopyToNative(const void* script, void* native) const override;
  void CopyFromNative(const void* native, void* script) const override;
  static platform::engine::Vector2 Read(const void* script);
  static void Write(platform::engine::Vector2 value, void* script);

  // The conversions of the binders' table: to a three-component vector (z = 0) and from one
  // (z dropped), operands in the script's representation.
  void ToVector3(const void* vector2, void* vector3);
  void FromVector3(const void* vector3, void* vector2);
};

class QuaternionBinder : public UsesVector3Binder {
 public:
  static constexpr const char* kType = "Vestra.Engine.Quaternion";
  std::size_t Size() const override { return sizeof(float) * 4; }
  void CopyToNative(const void* script, void* native) const override;
  void CopyFromNative(const void* native, void* script) const override;
  static platform::engine::Quaternion Read(const void* script);
  static void Write(platform::engine::Quaternion value, void* script);

  // The rotation's operations with three-component operands, in the script's representation.
  void Rotate(const void* rotation, const void* vector3, void* result);
  void Euler(const void* degrees, void* rotation);
  void EulerAngles(const void* rotation, void* degrees);

  // Switches Euler, eulerAngles and Angle of the domain's Quaternion to native code where that
  // pays (see above).
  void Bind(const std::shared_ptr<platform::script::ScriptDomain>& domain, std::string_view typeFullName) override;
};
