// How native values cross into script calls and back: the marshalling of delegate shapes.
//
// A specialisation ScriptValue<T> for a native type T says
//
//   using Raw = ...;                                  what the runtime's entry points take and
//                                                     return for it (MonoObject* for objects)
//   static constexpr const char* Name = "...";        the kind as shapes are written ("long")
//   static constexpr bool Opaque = ...;               true when the value is a script object
//                                                     whose exact type only the script knows
//   static MonoClass* Class(ScriptDomain&);           the managed type the value has
//   static Raw ToScript(ScriptDomain&, const T&);     native -> script, in the current domain
//   static T FromScript(ScriptDomain&, Raw);          script -> native
//
// This layer has the numbers, truth values, texts and script objects; the framework adds its
// own types (engine objects, event records) next to the types themselves.
#pragma once

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vestra/platform/script/GcHandle.h"

namespace platform::script {

class ScriptDomain;

// A script object held from native code; copies share one strong handle. Compares by identity.
class ScriptObject {
 public:
  ScriptObject() = default;
  ScriptObject(MonoObject* object, std::shared_ptr<ScriptDomain> domain);
  MonoObject* Get() const { return handle_ ? handle_->Get() : nullptr; }
  explicit operator bool() const { return handle_ != nullptr; }
  bool operator==(const ScriptObject& other) const { return Get() == other.Get(); }
  const std::shared_ptr<ScriptDomain>& Domain() const;

 private:
  std::shared_ptr<GcHandle> handle_;
};

template <class T>
struct ScriptValue;

template <>
struct ScriptValue<std::int32_t> {
  using Raw = std::int32_t;
  static constexpr const char* Name = "int";
  static constexpr bool Opaque = false;
  static MonoClass* Class(ScriptDomain&) { return mono_get_int32_class(); }
  static Raw ToScript(ScriptDomain&, std::int32_t v) { return v; }
  static std::int32_t FromScript(ScriptDomain&, Raw v) { return v; }
};
template <>
struct ScriptValue<std::int64_t> {
  using Raw = std::int64_t;
  static constexpr const char* Name = "long";
  static constexpr bool Opaque = false;
  static MonoClass* Class(ScriptDomain&) { return mono_get_int64_class(); }
  static Raw ToScript(ScriptDomain&, std::int64_t v) { return v; }
  static std::int64_t FromScript(ScriptDomain&, Raw v) { return v; }
};
template <>
struct ScriptValue<float> {
  using Raw = float;
  static constexpr const char* Name = "float";
  static constexpr bool Opaque = false;
  static MonoClass* Class(ScriptDomain&) { return mono_get_single_class(); }
  static Raw ToScript(ScriptDomain&, float v) { return v; }
  static float FromScript(ScriptDomain&, Raw v) { return v; }
};
template <>
struct ScriptValue<double> {
  using Raw = double;
  static constexpr const char* Name = "double";
  static constexpr bool Opaque = false;
  static MonoClass* Class(ScriptDomain&) { return mono_get_double_class(); }
  static Raw ToScript(ScriptDomain&, double v) { return v; }
  static double FromScript(ScriptDomain&, Raw v) { return v; }
};
template <>
struct ScriptValue<bool> {
  using Raw = MonoBoolean;
  static constexpr const char* Name = "bool";
  static constexpr bool Opaque = false;
  static MonoClass* Class(ScriptDomain&) { return mono_get_boolean_class(); }
  static Raw ToScript(ScriptDomain&, bool v) { return v ? 1 : 0; }
  static bool FromScript(ScriptDomain&, Raw v) { return v != 0; }
};
template <>
struct ScriptValue<std::string> {
  using Raw = MonoString*;
  static constexpr const char* Name = "string";
  static constexpr bool Opaque = false;
  static MonoClass* Class(ScriptDomain&) { return mono_get_string_class(); }
  static Raw ToScript(ScriptDomain&, const std::string& v);
  static std::string FromScript(ScriptDomain&, Raw v);
};
// A script object whose type the script knows: any reference type is accepted as a parameter,
// and each call checks that the object is an instance of it.
template <>
struct ScriptValue<ScriptObject> {
  using Raw = MonoObject*;
  static constexpr const char* Name = "script object";
  static constexpr bool Opaque = true;
  static MonoClass* Class(ScriptDomain&) { return mono_get_object_class(); }
  static Raw ToScript(ScriptDomain&, const ScriptObject& v) { return v.Get(); }
  static ScriptObject FromScript(ScriptDomain& domain, Raw v);
};

}  // namespace platform::script
