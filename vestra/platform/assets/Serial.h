// Serialised fields that the type registry's plain fields cannot carry: arrays and nested
// records (with references to scene objects and components inside them), for scene and prefab
// documents and for cloning.
//
// Describe a plain record once, then add the component's field:
//
//   struct ClassField { int32_t fieldType = 0; std::string fieldName, value; Ref<SceneObject> sceneObject; };
//   struct ClassData  { std::string classNamespace = "HotUpdateScripts", className;
//                       bool activeAfter = true; std::vector<ClassField> fields; };
//
//   SerialRecord<ClassField>::Define()
//       .Field("fieldType", &ClassField::fieldType).Field("fieldName", &ClassField::fieldName)
//       .Field("value", &ClassField::value).Field("sceneObject", &ClassField::sceneObject);
//   SerialRecord<ClassData>::Define()
//       .Field("classNamespace", &ClassData::classNamespace).Field("className", &ClassData::className)
//       .Field("activeAfter", &ClassData::activeAfter).Field("fields", &ClassData::fields);
//   SceneFields::Add<ClassBind>("scriptsToBind", &ClassBind::scriptsToBind);
//
// In a document such a field is JSON: records are objects keyed by field name, arrays are arrays,
// references are {"ref": <id>} or null. Keys missing from a record keep the C++ defaults, unknown
// keys are ignored. Supported member types: bool, integers, enums (as integers), float, double,
// std::string, Ref<T>, std::vector<E>, std::optional<E> and std::shared_ptr<E> of any of these
// (null for none), and described records. A type of your own can specialise Serial<T> (Save and
// Load as below).
//
// A document is checked before anything is built: each structured field's value is loaded into
// a scratch value of the member's type, its references checked against the document's ids and
// the referenced types (RefReader::ReadAs) without any object behind them.
//
// Main thread only (descriptions are made at start-up).
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "vestra/platform/engine/Object.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/platform/errors/Result.h"

namespace platform::assets {

// How references are written and read: document ids, or (when cloning) objects outside the clone.
class RefWriter {
 public:
  virtual ~RefWriter() = default;
  virtual nlohmann::json Write(engine::Object* target) = 0;
};
class RefReader {
 public:
  virtual ~RefReader() = default;
  // The object a reference names (nullptr for null); fails when it names none.
  virtual errors::Result<engine::Object*> Read(const nlohmann::json& value) = 0;
  // The same for a reference that must name an object of registered type `wanted` (nullptr:
  // any). A reader that checks a document before it is built answers nullptr for a reference
  // that names a fitting id, and refuses one of the wrong type.
  virtual errors::Result<engine::Object*> ReadAs(const nlohmann::json& value, const engine::TypeInfo* wanted) {
    return Read(value);
  }
};

template <class T>
class SerialRecord;

// Records: the primary template, for class types described with SerialRecord<T>. The
// specialisations below cover the other member types. Load fills `v` from `j` and fails with
// the reason (the path to the bad value in front: "fields: [1]: expected text, found number").
template <class T, class Enable = void>
struct Serial {
  static nlohmann::json Save(const T& v, RefWriter& refs);
  static errors::Result<void> Load(T& v, const nlohmann::json& j, RefReader& refs);
};

namespace detail {
inline std::string KindOf(const nlohmann::json& j) { return j.type_name(); }
}  // namespace detail

template <>
struct Serial<bool> {
  static nlohmann::json Save(const bool& v, RefWriter&) { return v; }
  static errors::Result<void> Load(bool& v, const nlohmann::json& j, RefReader&) {
    if (!j.is_boolean()) return errors::Failure{"expected true or false, found " + detail::KindOf(j)};
    v = j.get<bool>();
    return {};
  }
};

template <class T>
struct Serial<T, std::enable_if_t<(std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>>> {
  using I = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
  static nlohmann::json Save(const T& v, RefWriter&) { return static_cast<I>(v); }
  static errors::Result<void> Load(T& v, const nlohmann::json& j, RefReader&) {
    if (j.is_number_unsigned()) {
      auto u = j.get<uint64_t>();
      if (u > uint64_t(std::numeric_limits<I>::max())) return errors::Failure{"integer out of range"};
      v = static_cast<T>(static_cast<I>(u));
      return {};
    }
    if (j.is_number_integer()) {
      auto s = j.get<int64_t>();
      if constexpr (std::is_unsigned_v<I>) {
        if (s < 0) return errors::Failure{"integer out of range"};
      } else if (s < int64_t(std::numeric_limits<I>::min()) || s > int64_t(std::numeric_limits<I>::max())) {
        return errors::Failure{"integer out of range"};
      }
      v = static_cast<T>(static_cast<I>(s));
      return {};
    }
    return errors::Failure{"expected an integer, found " + detail::KindOf(j)};
  }
};

template <class T>
struct Serial<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static nlohmann::json Save(const T& v, RefWriter&) { return static_cast<double>(v); }
  static errors::Result<void> Load(T& v, const nlohmann::json& j, RefReader&) {
    if (!j.is_number()) return errors::Failure{"expected a number, found " + detail::KindOf(j)};
    v = static_cast<T>(j.get<double>());
    return {};
  }
};

template <>
struct Serial<std::string> {
  static nlohmann::json Save(const std::string& v, RefWriter&) { return v; }
  static errors::Result<void> Load(std::string& v, const nlohmann::json& j, RefReader&) {
    if (!j.is_string()) return errors::Failure{"expected text, found " + detail::KindOf(j)};
    v = j.get<std::string>();
    return {};
  }
};

template <class U>
struct Serial<engine::Ref<U>> {
  static nlohmann::json Save(const engine::Ref<U>& v, RefWriter& refs) { return refs.Write(v.Get()); }
  static errors::Result<void> Load(engine::Ref<U>& v, const nlohmann::json& j, RefReader& refs) {
    auto read = refs.ReadAs(j, engine::TypeRegistry::Of<U>());
    if (!read.ok()) return errors::Failure{read.error()};
    engine::Object* target = read.value();
    if (!target) {
      v = nullptr;
      return {};
    }
    U* typed = dynamic_cast<U*>(target);
    if (!typed) return errors::Failure{"reference to " + target->ToString() + " of the wrong type"};
    v = typed;
    return {};
  }
};

template <class E>
struct Serial<std::vector<E>> {
  static nlohmann::json Save(const std::vector<E>& v, RefWriter& refs) {
    nlohmann::json out = nlohmann::json::array();
    for (const E& e : v) out.push_back(Serial<E>::Save(e, refs));
    return out;
  }
  static errors::Result<void> Load(std::vector<E>& v, const nlohmann::json& j, RefReader& refs) {
    if (!j.is_array()) return errors::Failure{"expected an array, found " + detail::KindOf(j)};
    std::vector<E> out(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      if (auto loaded = Serial<E>::Load(out[i], j[i], refs); !loaded.ok())
        return errors::Failure{"[" + std::to_string(i) + "]: " + loaded.error()};
    }
    v = std::move(out);
    return {};
  }
};

template <class E>
struct Serial<std::optional<E>> {
  static nlohmann::json Save(const std::optional<E>& v, RefWriter& refs) {
    return v ? Serial<E>::Save(*v, refs) : nlohmann::json(nullptr);
  }
  static errors::Result<void> Load(std::optional<E>& v, const nlohmann::json& j, RefReader& refs) {
    if (j.is_null()) {
      v.reset();
      return {};
    }
    E value{};
    if (auto loaded = Serial<E>::Load(value, j, refs); !loaded.ok()) return loaded;
    v = std::move(value);
    return {};
  }
};

// A shared record (or value); null in a document is none.
template <class E>
struct Serial<std::shared_ptr<E>> {
  static nlohmann::json Save(const std::shared_ptr<E>& v, RefWriter& refs) {
    return v ? Serial<E>::Save(*v, refs) : nlohmann::json(nullptr);
  }
  static errors::Result<void> Load(std::shared_ptr<E>& v, const nlohmann::json& j, RefReader& refs) {
    if (j.is_null()) {
      v.reset();
      return {};
    }
    auto value = std::make_shared<E>();
    if (auto loaded = Serial<E>::Load(*value, j, refs); !loaded.ok()) return loaded;
    v = std::move(value);
    return {};
  }
};

// The description of a plain record type.
template <class T>
class SerialRecord {
 public:
  struct Member {
    std::string name;
    std::function<nlohmann::json(const T&, RefWriter&)> save;
    std::function<errors::Result<void>(T&, const nlohmann::json&, RefReader&)> load;
  };

  // Starts (or restarts) the description of T.
  static SerialRecord& Define() {
    SerialRecord& r = instance();
    r.members_.clear();
    r.defined_ = true;
    return r;
  }
  static bool defined() { return instance().defined_; }
  static const std::vector<Member>& members() { return instance().members_; }

  template <class M>
  SerialRecord& Field(std::string name, M T::*member) {
    members_.push_back(Member{
        name,
        [member](const T& r, RefWriter& refs) { return Serial<M>::Save(r.*member, refs); },
        [member](T& r, const nlohmann::json& j, RefReader& refs) { return Serial<M>::Load(r.*member, j, refs); }});
    return *this;
  }

 private:
  static SerialRecord& instance() {
    static SerialRecord r;
    return r;
  }
  std::vector<Member> members_;
  bool defined_ = false;
};

template <class T, class Enable>
nlohmann::json Serial<T, Enable>::Save(const T& v, RefWriter& refs) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& m : SerialRecord<T>::members()) out[m.name] = m.save(v, refs);
  return out;
}

template <class T, class Enable>
errors::Result<void> Serial<T, Enable>::Load(T& v, const nlohmann::json& j, RefReader& refs) {
  if (!SerialRecord<T>::defined()) return errors::Failure{"record type has no serial description"};
  if (!j.is_object()) return errors::Failure{"expected a record, found " + detail::KindOf(j)};
  for (const auto& m : SerialRecord<T>::members()) {
    auto it = j.find(m.name);
    if (it == j.end()) continue;
    if (auto loaded = m.load(v, *it, refs); !loaded.ok()) return errors::Failure{m.name + ": " + loaded.error()};
  }
  return {};
}

// A structured field of a component type.
struct StructuredField {
  std::string name;
  std::function<nlohmann::json(const engine::Object&, RefWriter&)> save;
  std::function<errors::Result<void>(engine::Object&, const nlohmann::json&, RefReader&)> load;
  // Loads the value into a scratch value of the member's type: the document's check.
  std::function<errors::Result<void>(const nlohmann::json&, RefReader&)> check;
};

// The structured fields of component types (by C++ type), next to their registered plain fields.
class SceneFields {
 public:
  template <class C, class M>
  static void Add(std::string name, M C::*member) {
    static_assert(std::is_base_of_v<engine::Object, C>);
    Put(std::type_index(typeid(C)),
        StructuredField{name,
                        [member](const engine::Object& o, RefWriter& refs) {
                          return Serial<M>::Save(static_cast<const C&>(o).*member, refs);
                        },
                        [member](engine::Object& o, const nlohmann::json& j, RefReader& refs) {
                          return Serial<M>::Load(static_cast<C&>(o).*member, j, refs);
                        },
                        [](const nlohmann::json& j, RefReader& refs) {
                          M scratch{};
                          return Serial<M>::Load(scratch, j, refs);
                        }});
  }
  static void Put(std::type_index type, StructuredField field);
  // The structured fields of exactly this C++ type (nullptr when none).
  static const std::vector<StructuredField>* Of(std::type_index type);
};

}  // namespace platform::assets
