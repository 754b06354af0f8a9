#include "vestra/binding/ClassData.h"

#include "vestra/binding/ClassBind.h"
#include "vestra/binding/ClassBindMgr.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/binding/Tools.h"
#include "vestra/script_bridge/BehaviourAdapter.h"
#include "vestra/script_bridge/RegisterAndroidHelper.h"

#include "vestra/platform/assets/Serial.h"

#include <typeindex>

namespace platform::assets {

// A field kind is one of the seven; anything else in a document is a corrupt declaration.
template <>
struct Serial<Vestra::Core::ClassField::FieldType> {
  using FieldType = Vestra::Core::ClassField::FieldType;
  static nlohmann::json Save(const FieldType& v, RefWriter&) { return static_cast<std::int32_t>(v); }
  static errors::Result<void> Load(FieldType& v, const nlohmann::json& j, RefReader&) {
    if (!j.is_number_integer()) return errors::Failure{std::string("expected an integer, found ") + j.type_name()};
    if (j.is_number_unsigned() ? j.get<std::uint64_t>() >= std::uint64_t(Vestra::Core::ClassField::kFieldTypeCount)
                               : j.get<std::int64_t>() < 0 || j.get<std::int64_t>() >= Vestra::Core::ClassField::kFieldTypeCount)
      return errors::Failure{j.dump() +
                             " is not a field kind (0 Number, 1 String, 2 Bool, 3 SceneObject, 4 Component, "
                             "5 HotUpdateResource, 6 NotSupported)"};
    v = static_cast<FieldType>(j.get<std::int32_t>());
    return {};
  }
};

template <>
struct Serial<Vestra::Core::FieldList> {
  using Items = std::vector<std::shared_ptr<Vestra::Core::ClassField>>;
  static nlohmann::json Save(const Vestra::Core::FieldList& v, RefWriter& refs) { return Serial<Items>::Save(v.items, refs); }
  static errors::Result<void> Load(Vestra::Core::FieldList& v, const nlohmann::json& j, RefReader& refs) {
    return Serial<Items>::Load(v.items, j, refs);
  }
};

}  // namespace platform::assets

namespace Vestra::Core {

std::string ClassData::FullName() const {
  return classNamespace.empty() ? className : classNamespace + "." + className;
}

void DescribeClassData() {
  static const bool done = [] {
    using platform::assets::SerialRecord;
    SerialRecord<ClassField>::Define()
        .Field("fieldType", &ClassField::fieldType)
        .Field("fieldName", &ClassField::fieldName)
        .Field("value", &ClassField::value)
        .Field("sceneObject", &ClassField::sceneObject);
    SerialRecord<ClassData>::Define()
        .Field("classNamespace", &ClassData::classNamespace)
        .Field("className", &ClassData::className)
        .Field("activeAfter", &ClassData::activeAfter)
        .Field("fields", &ClassData::fields);
    return true;
  }();
  (void)done;
}

namespace {

// RegisterAndroidHelper's lookup: the script objects of `type` (its class, a subclass, an
// implementation) that the adaptors of enabled behaviours on active objects carry, in their order.
std::vector<platform::script::ScriptObject> LiveScriptObjectsOf(const platform::script::ScriptType& type) {
  std::vector<platform::script::ScriptObject> live;
  const std::shared_ptr<platform::script::ScriptDomain>& domain = type.Domain();
  if (!domain) return live;
  for (platform::engine::Component* adaptor : Tools::GetAllBehaviourAdapters())
    if (MonoObject* object = Tools::CarriedAs(adaptor, type.Class(), *domain)) live.emplace_back(object, domain);
  return live;
}

}  // namespace

void ClassBind::RegisterType() {
  // The Java side's calls of instance methods (CallScriptAction) reach the live script objects.
  // Installed on every call, as a reset world forgets it; a lookup already set stays.
  if (!::RegisterAndroidHelper::LiveScriptObjects) ::RegisterAndroidHelper::LiveScriptObjects = LiveScriptObjectsOf;
  static const bool done = [] {
    DescribeClassData();
    platform::engine::TypeRegistry::Register<ClassBind>(TypeName);
    platform::engine::TypeRegistry::Register<ClassBindMgr>(ClassBindMgr::TypeName);
    platform::assets::SceneFields::Add<ClassBind>("scriptsToBind", &ClassBind::scriptsToBind);
    // The behaviour adaptor's creation step is the creation method Active looks up by name. The
    // engine's clone makes bare adaptors (the factory) that the clone operation of scripts gives
    // copies of the source's script objects (binding/Redirected.h).
    if (!platform::engine::TypeRegistry::Of<BehaviourAdapter::Adaptor>()) {
      using Adaptor = BehaviourAdapter::Adaptor;
      platform::engine::TypeInfo adaptor;
      adaptor.fullName = "BehaviourAdapter.Adaptor";
      adaptor.baseFullName = "Engine.Behaviour";
      adaptor.cppType = std::type_index(typeid(Adaptor));
      adaptor.isComponent = adaptor.isBehaviour = true;
      adaptor.factory = [] { return std::unique_ptr<platform::engine::Object>(new Adaptor()); };
      adaptor.methods.push_back({ClassBind::CreationMethod, 0, [](platform::engine::Object& o, const platform::engine::FieldValue&) {
                                   static_cast<Adaptor&>(o).OnCreate();
                                 }});
      platform::engine::TypeRegistry::Put(std::move(adaptor));
    }
    return true;
  }();
  (void)done;
}

}  // namespace Vestra::Core
