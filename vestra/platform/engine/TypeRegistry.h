// The native type registry: engine object types by full name.
//
// A registered type has a full name ("Game.Player"), the full name of its base type, a factory
// when it can be default-constructed, and serializable fields that scene files and the script
// bridge read and write by name.
//
//   TypeRegistry::Register<Mover>("Game.Mover")            // base: "Engine.Behaviour", deduced
//       .Field("speed", &Mover::speed)                    // bool, integers, enums, float,
//       .Field("target", &Mover::target);                 // double, std::string, Ref<T>
//   Component* c = object->AddComponent("Game.Mover");
//
// The engine's own types are registered from the start: "Engine.Object", "Engine.SceneObject",
// "Engine.Component", "Engine.Behaviour", and the parts nothing simulates yet: "Engine.Collider",
// "Engine.Collider2D", "Engine.Joint2D", "Engine.Collision", "Engine.Collision2D",
// "Engine.ControllerHit", "Engine.Camera", "Engine.Image", "Engine.Animator". Registering a name again replaces its entry (pointers
// to the TypeInfo stay valid). Registration is meant for start-up, on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <variant>
#include <vector>

#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/FieldValue.h"
#include "vestra/platform/engine/Object.h"

namespace platform::engine {

enum class FieldKind { Bool, Int, Float, Double, String, ObjectRef };
const char* FieldKindName(FieldKind kind);


struct FieldInfo {
  std::string name;
  FieldKind kind;
  // For ObjectRef: the registered full name of the referenced type ("" when unregistered).
  std::string refType;
  std::function<FieldValue(const Object&)> get;
  // False when the value does not fit the field (wrong kind, object of the wrong type).
  std::function<bool(Object&, const FieldValue&)> set;
};

// A method that named messages (SceneObject::SendMessage) and delayed calls (Behaviour::Invoke)
// can reach. Methods take no parameter or one FieldValue.
struct MethodInfo {
  std::string name;
  int parameterCount = 0;
  std::function<void(Object&, const FieldValue&)> invoke;
};

struct TypeInfo {
  std::string fullName;
  std::string baseFullName;  // "" for the root type
  std::type_index cppType = typeid(void);
  std::function<std::unique_ptr<Object>()> factory;  // empty when not default-constructible
  std::vector<FieldInfo> fields;                     // this type's own fields
  std::vector<MethodInfo> methods;                   // this type's own methods
  bool isComponent = false;
  bool isBehaviour = false;

  const TypeInfo* base() const;
  // True when this type is `fullName` or derives from it.
  bool IsA(std::string_view fullName) const;
  // A field of this type or of a base type (the nearest wins).
  const FieldInfo* FindField(std::string_view name) const;
  // All fields, base types' first.
  std::vector<const FieldInfo*> AllFields() const;
  // A method of this type or a base type with that name and parameter count (the nearest wins).
  const MethodInfo* FindMethod(std::string_view name, int parameterCount) const;
};

template <class T>
class TypeBuilder;

class TypeRegistry {
 public:
  template <class T>
  static TypeBuilder<T> Register(std::string fullName, std::string baseFullName = {});

  static const TypeInfo* Find(std::string_view fullName);
  static const TypeInfo* Find(std::type_index type);
  template <class T>
  static const TypeInfo* Of() {
    return Find(std::type_index(typeid(T)));
  }
  // A new object of the named type; nullptr (with an error line) when unknown or without factory.
  static std::unique_ptr<Object> Create(std::string_view fullName);
  static std::vector<const TypeInfo*> All();

  // The entry for `info.fullName`, replaced or added.
  static TypeInfo* Put(TypeInfo info);
};

template <class T>
class TypeBuilder {
 public:
  explicit TypeBuilder(TypeInfo* info) : info_(info) {}

  template <class M>
  TypeBuilder& Field(std::string name, M T::*member) {
    FieldInfo f;
    f.name = std::move(name);
    using V = std::remove_cv_t<M>;
    if constexpr (std::is_same_v<V, bool>) {
      f.kind = FieldKind::Bool;
      f.get = [member](const Object& o) -> FieldValue { return static_cast<const T&>(o).*member; };
      f.set = [member](Object& o, const FieldValue& v) {
        auto* b = std::get_if<bool>(&v);
        if (!b) return false;
        static_cast<T&>(o).*member = *b;
        return true;
      };
    } else if constexpr (std::is_integral_v<V> || std::is_enum_v<V>) {
      f.kind = FieldKind::Int;
      f.get = [member](const Object& o) -> FieldValue {
        return static_cast<int64_t>(static_cast<const T&>(o).*member);
      };
      f.set = [member](Object& o, const FieldValue& v) {
        auto* i = std::get_if<int64_t>(&v);
        if (!i) return false;
        static_cast<T&>(o).*member = static_cast<V>(*i);
        return true;
      };
    } else if constexpr (std::is_floating_point_v<V>) {
      f.kind = std::is_same_v<V, float> ? FieldKind::Float : FieldKind::Double;
      f.get = [member](const Object& o) -> FieldValue {
        return static_cast<double>(static_cast<const T&>(o).*member);
      };
      f.set = [member](Object& o, const FieldValue& v) {
        double d;
        if (auto* p = std::get_if<double>(&v)) d = *p;
        else if (auto* i = std::get_if<int64_t>(&v)) d = double(*i);
        else return false;
        static_cast<T&>(o).*member = static_cast<V>(d);
        return true;
      };
    } else if constexpr (std::is_same_v<V, std::string>) {
      f.kind = FieldKind::String;
      f.get = [member](const Object& o) -> FieldValue { return static_cast<const T&>(o).*member; };
      f.set = [member](Object& o, const FieldValue& v) {
        auto* s = std::get_if<std::string>(&v);
        if (!s) return false;
        static_cast<T&>(o).*member = *s;
        return true;
      };
    } else {
      using U = typename RefTarget<V>::type;
      f.kind = FieldKind::ObjectRef;
      if (const TypeInfo* t = TypeRegistry::Of<U>()) f.refType = t->fullName;
      f.get = [member](const Object& o) -> FieldValue {
        return static_cast<Object*>((static_cast<const T&>(o).*member).Get());
      };
      f.set = [member](Object& o, const FieldValue& v) {
        if (std::holds_alternative<std::monostate>(v)) {
          static_cast<T&>(o).*member = nullptr;
          return true;
        }
        auto* p = std::get_if<Object*>(&v);
        if (!p) return false;
        if (*p == nullptr) {
          static_cast<T&>(o).*member = nullptr;
          return true;
        }
        U* u = dynamic_cast<U*>(*p);
        if (!u) return false;
        static_cast<T&>(o).*member = u;
        return true;
      };
    }
    info_->fields.push_back(std::move(f));
    return *this;
  }

  // Methods for named messages and delayed calls: no parameter, a FieldValue, or one bool,
  // integer, floating point or std::string parameter (a value of another kind is not delivered).
  TypeBuilder& Method(std::string name, void (T::*method)()) {
    info_->methods.push_back({std::move(name), 0, [method](Object& o, const FieldValue&) { (static_cast<T&>(o).*method)(); }});
    return *this;
  }
  TypeBuilder& Method(std::string name, void (T::*method)(const FieldValue&)) {
    info_->methods.push_back(
        {std::move(name), 1, [method](Object& o, const FieldValue& v) { (static_cast<T&>(o).*method)(v); }});
    return *this;
  }
  template <class A>
    requires(std::is_arithmetic_v<std::remove_cvref_t<A>> || std::is_same_v<std::remove_cvref_t<A>, std::string>)
  TypeBuilder& Method(std::string name, void (T::*method)(A)) {
    using V = std::remove_cvref_t<A>;
    info_->methods.push_back({std::move(name), 1, [method](Object& o, const FieldValue& v) {
                                V arg{};
                                if constexpr (std::is_same_v<V, bool>) {
                                  if (auto* b = std::get_if<bool>(&v)) arg = *b;
                                  else return;
                                } else if constexpr (std::is_arithmetic_v<V>) {
                                  if (auto* i = std::get_if<int64_t>(&v)) arg = static_cast<V>(*i);
                                  else if (auto* d = std::get_if<double>(&v)) arg = static_cast<V>(*d);
                                  else return;
                                } else {
                                  if (auto* s = std::get_if<std::string>(&v)) arg = *s;
                                  else return;
                                }
                                (static_cast<T&>(o).*method)(arg);
                              }});
    return *this;
  }

  // A field with its own accessors (records, lists, anything the member form does not cover).
  TypeBuilder& Field(FieldInfo field) {
    info_->fields.push_back(std::move(field));
    return *this;
  }

  const TypeInfo* info() const { return info_; }

 private:
  template <class R>
  struct RefTarget {
    static_assert(sizeof(R) == 0, "field type not supported: use bool, integers, enums, float, double, "
                                  "std::string, Ref<T>, or Field(FieldInfo)");
  };
  template <class U>
  struct RefTarget<Ref<U>> {
    using type = U;
  };
  TypeInfo* info_;
};

template <class T>
TypeBuilder<T> TypeRegistry::Register(std::string fullName, std::string baseFullName) {
  static_assert(std::is_base_of_v<Object, T>, "only engine objects are registered");
  TypeInfo info;
  info.fullName = std::move(fullName);
  if (baseFullName.empty()) {
    if constexpr (std::is_base_of_v<Behaviour, T>) baseFullName = "Engine.Behaviour";
    else if constexpr (std::is_base_of_v<Component, T>) baseFullName = "Engine.Component";
    else baseFullName = "Engine.Object";
  }
  info.baseFullName = std::move(baseFullName);
  info.cppType = std::type_index(typeid(T));
  info.isComponent = std::is_base_of_v<Component, T>;
  info.isBehaviour = std::is_base_of_v<Behaviour, T>;
  if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
    info.factory = [] { return std::unique_ptr<Object>(new T()); };
  return TypeBuilder<T>(Put(std::move(info)));
}

}  // namespace platform::engine
