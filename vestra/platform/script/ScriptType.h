// Reflection views of script types and their members.
//
// Views are small values (a runtime handle plus a reference to the domain, which they keep
// loaded). Member lookups follow the managed runtime's binding rules:
//
//   - a member matches when its kind (Instance / Static) and its visibility (Public /
//     NonPublic) are both in the flags;
//   - members of base classes are included unless DeclaredOnly is given, except that private
//     members of base classes are never included and inherited static members only with
//     FlattenHierarchy.
//
//   auto type = domain->FindType("HotUpdateScripts.Enemy");
//   auto hp = type->Field("hp", BindingFlags::Instance | BindingFlags::NonPublic);
//   hp->Set<int>(enemy, 10);
//   auto hit = type->Method("Hit", 1);          // by name and parameter count
//
// Values cross as script objects: reference types as the object, value types boxed.
#pragma once

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vestra/platform/script/CachedMethod.h"

namespace platform::script {

class ScriptDomain;
class ScriptType;

enum class BindingFlags : std::uint32_t {
  Default = 0,
  DeclaredOnly = 2,
  Instance = 4,
  Static = 8,
  Public = 16,
  NonPublic = 32,
  FlattenHierarchy = 64,
  // Everything a lookup by name can reach.
  All = Instance | Static | Public | NonPublic | FlattenHierarchy,
};
constexpr BindingFlags operator|(BindingFlags a, BindingFlags b) {
  return BindingFlags(std::uint32_t(a) | std::uint32_t(b));
}
constexpr bool Has(BindingFlags set, BindingFlags flag) { return (std::uint32_t(set) & std::uint32_t(flag)) != 0; }

class ScriptMethod {
 public:
  ScriptMethod(MonoMethod* method, std::shared_ptr<ScriptDomain> domain);

  std::string Name() const;
  int ParameterCount() const;
  bool IsStatic() const;
  bool IsPublic() const;
  bool IsConstructor() const;
  ScriptType DeclaringType() const;
  std::vector<ScriptType> ParameterTypes() const;
  MonoMethod* Handle() const { return method_; }

  // Runs the method. `instance` is ignored for static methods; `args` are script objects, value
  // types boxed (unboxed here for value-type parameters). Returns the result (value types
  // boxed), null for void. A managed failure throws ScriptException; a wrong argument count, or
  // an argument its parameter cannot take (an object of another class, a boxed value of another
  // type), throws std::invalid_argument.
  MonoObject* Invoke(MonoObject* instance, std::span<MonoObject* const> args = {}) const;
  // The same with the runtime's raw argument vector (pointers to values, objects as they are).
  MonoObject* InvokeRaw(MonoObject* instance, void** args) const;

  // The hot path: a native entry point into the compiled method, for repeated calls.
  // Signature R(Args...): for instance methods the first argument is the receiver (MonoObject*);
  // reference types cross as MonoObject* (or a subtype), value types by value, bool as
  // MonoBoolean. Throws std::invalid_argument when the argument count does not fit.
  template <class Signature>
  CachedMethod<Signature> Cache() const {
    CachedMethod<Signature> cached;
    int expected = ParameterCount() + (IsStatic() ? 0 : 1);
    detail::InitCached(cached, method_, domain_, expected);
    return cached;
  }

  bool operator==(const ScriptMethod& o) const { return method_ == o.method_; }

 private:
  MonoMethod* method_;
  std::shared_ptr<ScriptDomain> domain_;
};

class ScriptField {
 public:
  ScriptField(MonoClassField* field, MonoClass* owner, std::shared_ptr<ScriptDomain> domain);

  std::string Name() const;
  ScriptType FieldType() const;
  ScriptType DeclaringType() const;
  bool IsStatic() const;
  bool IsPublic() const;
  MonoClassField* Handle() const { return field_; }

  // Reads the field of `target` (ignored for static fields); value types come back boxed.
  MonoObject* GetValue(MonoObject* target) const;
  // Writes `value`: an object for reference-typed fields, a boxed value (or null for the zero
  // value) for value-typed ones. A value of the wrong type throws std::invalid_argument.
  void SetValue(MonoObject* target, MonoObject* value) const;

  // Raw access to value-typed fields (int, float, bool as MonoBoolean...). The caller picks T to
  // match the field's type; its size is checked.
  template <class T>
  T Get(MonoObject* target) const {
    static_assert(std::is_trivially_copyable_v<T>);
    T value{};
    GetRaw(target, &value, sizeof(T));
    return value;
  }
  template <class T>
  void Set(MonoObject* target, T value) const {
    static_assert(std::is_trivially_copyable_v<T>);
    SetRaw(target, &value, sizeof(T));
  }

 private:
  void GetRaw(MonoObject* target, void* out, size_t size) const;
  void SetRaw(MonoObject* target, const void* in, size_t size) const;
  MonoClassField* field_;
  MonoClass* owner_;
  std::shared_ptr<ScriptDomain> domain_;
};

class ScriptProperty {
 public:
  ScriptProperty(MonoProperty* property, MonoClass* owner, std::shared_ptr<ScriptDomain> domain);

  std::string Name() const;
  ScriptType PropertyType() const;
  bool IsStatic() const;
  bool CanRead() const;
  bool CanWrite() const;
  std::optional<ScriptMethod> Getter() const;
  std::optional<ScriptMethod> Setter() const;
  MonoProperty* Handle() const { return property_; }

  // Through the accessors; a missing accessor throws std::logic_error.
  MonoObject* GetValue(MonoObject* target) const;
  void SetValue(MonoObject* target, MonoObject* value) const;

 private:
  MonoProperty* property_;
  MonoClass* owner_;
  std::shared_ptr<ScriptDomain> domain_;
};

class ScriptType {
 public:
  ScriptType(MonoClass* klass, std::shared_ptr<ScriptDomain> domain);

  // "Namespace.Name"; nested types "Namespace.Outer+Inner".
  std::string FullName() const;
  std::string Name() const;
  std::string Namespace() const;
  MonoClass* Class() const { return class_; }
  MonoType* Type() const;
  // The managed System.Type object of this type.
  MonoObject* TypeObject() const;
  const std::shared_ptr<ScriptDomain>& Domain() const { return domain_; }

  std::optional<ScriptType> BaseType() const;
  std::vector<ScriptType> Interfaces() const;  // declared and inherited
  bool IsInterface() const;
  bool IsValueType() const;
  bool IsEnum() const;
  bool IsAbstract() const;

  // Strictly derives from `other` (a class; the type itself does not count).
  bool IsSubclassOf(const ScriptType& other) const;
  // Implements the interface `other`, directly or through a base class.
  bool Implements(const ScriptType& other) const;
  // A value of `other` can be stored in a variable of this type: the same type, a subclass, or
  // an implementation of this interface.
  bool IsAssignableFrom(const ScriptType& other) const;
  bool IsInstance(MonoObject* object) const;

  std::optional<ScriptField> Field(std::string_view name, BindingFlags flags = BindingFlags::All) const;
  std::vector<ScriptField> Fields(BindingFlags flags = BindingFlags::All) const;
  std::optional<ScriptProperty> Property(std::string_view name, BindingFlags flags = BindingFlags::All) const;
  std::vector<ScriptProperty> Properties(BindingFlags flags = BindingFlags::All) const;
  // The first method of that name (any parameter count when `parameterCount` < 0), searching
  // the type, then its base classes. Constructors are not methods here.
  std::optional<ScriptMethod> Method(std::string_view name, int parameterCount = -1,
                                     BindingFlags flags = BindingFlags::All) const;
  std::vector<ScriptMethod> Methods(BindingFlags flags = BindingFlags::All) const;
  // The instance constructor declared with that many parameters.
  std::optional<ScriptMethod> Constructor(int parameterCount) const;

  // A new object of this type with every field zero; no constructor runs.
  MonoObject* CreateUninitialized() const;
  // A new object built by the parameterless constructor. std::invalid_argument when there is
  // none (or the type is abstract); a failing constructor throws ScriptException.
  MonoObject* Instantiate() const;

  bool operator==(const ScriptType& o) const { return class_ == o.class_; }

 private:
  MonoClass* class_;
  std::shared_ptr<ScriptDomain> domain_;
};

}  // namespace platform::script
