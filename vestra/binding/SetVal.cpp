// ClassBind::SetVal: the declared field values of one declaration become values of its script
// object's fields and properties (docs/class-binding.md, "Field values").
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <cstdint>

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vestra/binding/ClassBind.h"
#include "vestra/binding/Tools.h"
#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/engine/Find.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/platform/script/CrossBindingAdaptor.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptException.h"
#include "vestra/resources/AssetMgr.h"
#include "vestra/services/Log.h"

namespace Vestra::Core {
namespace {

using platform::engine::Component;
using platform::engine::SceneObject;
using platform::engine::TypeInfo;
using platform::engine::TypeRegistry;
using platform::script::BindingFlags;
using platform::script::ScriptDomain;
using platform::script::ScriptField;
using platform::script::ScriptMethod;
using platform::script::ScriptProperty;
using platform::script::ScriptType;
using FieldType = ClassField::FieldType;

// The member a value goes to: a field of the class, of its base, a property of the class, of
// its base; the first found.
struct Member {
  std::optional<ScriptField> field;
  std::optional<ScriptProperty> property;

  explicit operator bool() const { return field || property; }
  ScriptType Type() const { return field ? field->FieldType() : property->PropertyType(); }
};

Member LookUpMember(const ScriptType& type, const std::string& name) {
  Member m;
  std::optional<ScriptType> base = type.BaseType();
  if ((m.field = type.Field(name, BindingFlags::All))) return m;
  if (base && (m.field = base->Field(name, BindingFlags::All))) return m;
  if ((m.property = type.Property(name, BindingFlags::All))) return m;
  if (base) m.property = base->Property(name, BindingFlags::All);
  return m;
}

// Lookups are remembered per class and name (misses too) for the domain in use: a pass binds
// many declarations of few classes.
Member FindMember(const ScriptType& type, const std::string& name) {
  struct Found {
    MonoClassField* field;
    MonoProperty* property;
    MonoClass* owner;
  };
  struct Key {
    MonoClass* klass;
    std::string name;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const { return std::hash<void*>{}(k.klass) ^ std::hash<std::string>{}(k.name); }
  };
  static std::uint64_t domainSerial = 0;
  static std::unordered_map<Key, Found, KeyHash> cache;
  const std::shared_ptr<ScriptDomain>& domain = type.Domain();
  if (domain->Serial() != domainSerial) {
    cache.clear();
    domainSerial = domain->Serial();
  }
  Key key{type.Class(), name};
  auto it = cache.find(key);
  if (it == cache.end()) {
    Member m = LookUpMember(type, name);
    Found f{m.field ? m.field->Handle() : nullptr, m.property ? m.property->Handle() : nullptr,
            m.field      ? mono_field_get_parent(m.field->Handle())
            : m.property ? mono_property_get_parent(m.property->Handle())
                         : nullptr};
    it = cache.emplace(std::move(key), f).first;
  }
  Member m;
  if (it->second.field) m.field.emplace(it->second.field, it->second.owner, domain);
  if (it->second.property) m.property.emplace(it->second.property, it->second.owner, domain);
  return m;
}

// A failure of the value step: its message and, for a script failure, the managed stack trace.
struct Failure {
  std::string message, stackTrace;
};

Failure FailureOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const platform::script::ScriptException& e) {
    return {e.Message(), e.StackTrace()};
  } catch (const std::exception& e) {
    return {e.what(), {}};
  } catch (...) {
    return {"unknown failure", {}};
  }
}

std::string& TextOf(ClassField& field) {
  if (!field.value) throw std::runtime_error("the value text is absent (null)");
  return *field.value;
}

// The numeric member types of the Number kind, parsed by their own Parse(string) in the current
// culture. The methods belong to the base library, the same in every domain.
MonoMethod* NumberParser(MonoClass* klass) {
  static const std::array<MonoClass*, 11> numeric = [] {
    MonoImage* corlib = mono_get_corlib();
    return std::array<MonoClass*, 11>{mono_get_sbyte_class(),  mono_get_byte_class(),   mono_get_int16_class(),
                                      mono_get_uint16_class(), mono_get_int32_class(),  mono_get_uint32_class(),
                                      mono_get_int64_class(),  mono_get_uint64_class(), mono_get_single_class(),
                                      mono_class_from_name(corlib, "System", "Decimal"), mono_get_double_class()};
  }();
  static std::unordered_map<MonoClass*, MonoMethod*> parsers;
  if (std::find(numeric.begin(), numeric.end(), klass) == numeric.end()) return nullptr;
  auto [it, fresh] = parsers.try_emplace(klass, nullptr);
  if (fresh) {
    void* iter = nullptr;
    while (MonoMethod* m = mono_class_get_methods(klass, &iter)) {
      MonoMethodSignature* sig = mono_method_signature(m);
      if (std::string_view(mono_method_get_name(m)) != "Parse" || mono_signature_get_param_count(sig) != 1) continue;
      void* p = nullptr;
      if (mono_class_from_mono_type(mono_signature_get_params(sig, &p)) == mono_get_string_class()) {
        it->second = m;
        break;
      }
    }
  }
  return it->second;
}

}  // namespace

void ClassBind::SetVal(ClassData& classData) {
  classData.BoundData = false;
  if (!classData.ClassType) return;
  const ScriptType& classType = *classData.ClassType;
  ScriptDomain& domain = *classType.Domain();
  const std::string fullName = classData.FullName();

  // The scene object a SceneObject or Component element names; null when none (the element is
  // then skipped). Failures here are not reported: the search for hidden objects takes over.
  auto resolve = [&](ClassField& field, bool cut) -> SceneObject* {
    if (SceneObject* set = field.sceneObject.Get()) return set;
    try {
      std::string& value = TextOf(field);
      if (cut) {
        if (size_t dot = value.find('.'); dot != std::string::npos) value.erase(dot);  // the declaration keeps it
      }
      SceneObject* found = value == "${this}" ? sceneObject() : platform::engine::FindActive(value);
      return found ? found : FindSubSceneObject(field);
    } catch (const std::exception&) {
      return FindSubSceneObject(field);
    }
  };

  for (const std::shared_ptr<ClassField>& element : classData.fields.ToArray()) {
    if (!element || element->fieldType == FieldType::NotSupported) continue;
    ClassField& field = *element;
    bool produced = false;
    MonoObject* value = nullptr;  // on the stack only: the collector sees it there
    auto produce = [&](MonoObject* v) {
      value = v;
      produced = true;
      classData.BoundData = true;
    };

    try {
      switch (field.fieldType) {
        case FieldType::String:
          produce(field.value ? reinterpret_cast<MonoObject*>(domain.NewString(*field.value)) : nullptr);
          break;
        case FieldType::Bool: {
          const std::string& text = TextOf(field);
          // The base library's String.ToLower (current culture), the same in every domain.
          static MonoMethod* const toLower =
              ScriptType(mono_get_string_class(), nullptr).Method("ToLower", 0, BindingFlags::Public | BindingFlags::Instance)->Handle();
          MonoObject* lowered = ScriptMethod(toLower, classType.Domain()).Invoke(reinterpret_cast<MonoObject*>(domain.NewString(text)));
          field.value = platform::script::ToUtf8(reinterpret_cast<MonoString*>(lowered));  // the declaration keeps it
          produce(domain.Box(*field.value == "true"));
          break;
        }
        case FieldType::Number: {
          Member member = FindMember(classType, field.fieldName);
          if (!member) break;
          MonoMethod* parse = NumberParser(member.Type().Class());
          if (parse == nullptr) break;  // truth values, characters, enumerations...: not numbers here
          MonoObject* text = field.value ? reinterpret_cast<MonoObject*>(domain.NewString(*field.value)) : nullptr;
          produce(ScriptMethod(parse, classType.Domain()).Invoke(nullptr, std::span<MonoObject* const>(&text, 1)));
          break;
        }
        case FieldType::SceneObject:
          if (SceneObject* found = resolve(field, false)) produce(ManagedApi::Wrap(domain, found));
          break;
        case FieldType::Component: {
          SceneObject* found = resolve(field, true);
          if (!found) break;
          Member member = FindMember(classType, field.fieldName);
          if (!member) {
            Log::PrintError("自动绑定" + name() + "出错：" + fullName + "." + field.fieldName + "赋值出错：" +
                            field.fieldName + "不存在");
            break;
          }
          ScriptType memberType = member.Type();
          if (domain.IsScriptClass(memberType.Class())) {
            // A script class: the first script object on the scene object that fits it.
            for (Component* c : found->components()) {
              auto* adaptor = dynamic_cast<platform::script::AdaptorObject*>(c);
              MonoObject* carried = adaptor ? adaptor->ScriptInstance() : nullptr;
              if (carried != nullptr && memberType.IsAssignableFrom(domain.TypeOf(carried))) {
                produce(carried);
                break;
              }
            }
          } else if (const TypeInfo* native = Tools::NativeTypeOf(memberType.Class())) {
            for (Component* c : found->components()) {
              const TypeInfo* t = c->type();
              if (t != nullptr && t->IsA(native->fullName)) {
                produce(ManagedApi::Wrap(domain, c));
                break;
              }
            }
          }
          break;
        }
        case FieldType::HotUpdateResource:
          produce(ManagedApi::Wrap(domain, AssetMgr::Load(TextOf(field), nullptr)));
          break;
        case FieldType::NotSupported:
          break;
      }
    } catch (...) {
      Failure failure = FailureOf(std::current_exception());
      Log::PrintError("自动绑定" + name() + "出错：" + fullName + "." + field.fieldName + "获取值" +
                      field.value.value_or("") + "出错：" + failure.message + "，已跳过," + failure.stackTrace);
      continue;
    }
    if (!produced) continue;

    // The bind step.
    try {
      Member member = FindMember(classType, field.fieldName);
      MonoObject* target = classData.ScriptObject();
      if (!member)
        throw std::invalid_argument(fullName + " has no field or property named '" + field.fieldName + "'");
      if (target == nullptr) throw std::invalid_argument("the declaration's adaptor carries no script object");
      if (member.field)
        member.field->SetValue(target, value);
      else
        member.property->SetValue(target, value);
    } catch (...) {
      Log::PrintError("自动绑定" + name() + "出错：" + fullName + "." + field.fieldName + "赋值出错：" +
                      FailureOf(std::current_exception()).message + "，已跳过");
    }
  }
}

}  // namespace Vestra::Core
