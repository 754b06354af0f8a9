#include "vestra/binding/ClassBind.h"

#include <cstdint>
#include <typeindex>
#include <unordered_map>

#include "vestra/binding/ClassBindMgr.h"
#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Find.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/platform/script/CrossBindingAdaptor.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/script_bridge/BehaviourAdapter.h"
#include "vestra/services/Log.h"

namespace Vestra::Core {
namespace {

using platform::engine::Behaviour;
using platform::engine::Component;
using platform::engine::SceneObject;
using platform::engine::TypeRegistry;
using platform::script::BindingFlags;
using platform::script::ScriptDomain;
using platform::script::ScriptType;

constexpr const char* kBehaviourBase = "Vestra.Engine.Behaviour";

// What AddClass looks up on a script class, once per class for the domain in use: its public
// instance field `_sceneObject` when that can hold a scene object, its parameterless
// constructor. A pass adds many declarations of few classes.
struct ClassFacts {
  MonoClassField* sceneObjectField = nullptr;
  MonoMethod* constructor = nullptr;
};

const ClassFacts& FactsOf(ScriptDomain& domain, const ScriptType& type) {
  static std::uint64_t domainSerial = 0;
  static std::unordered_map<MonoClass*, ClassFacts> facts;
  if (domain.Serial() != domainSerial) {
    facts.clear();
    domainSerial = domain.Serial();
  }
  auto [it, fresh] = facts.try_emplace(type.Class());
  if (fresh) {
    auto field = type.Field("_sceneObject", BindingFlags::Public | BindingFlags::Instance);
    auto sceneObjectType = domain.FindType("Vestra.Engine.SceneObject");
    if (field && sceneObjectType && field->FieldType().IsAssignableFrom(*sceneObjectType))
      it->second.sceneObjectField = field->Handle();
    if (auto ctor = type.Constructor(0)) it->second.constructor = ctor->Handle();
  }
  return it->second;
}

}  // namespace

MonoObject* ClassData::ScriptObject() const {
  auto* adaptor = dynamic_cast<platform::script::AdaptorObject*>(ClrInstance.Get());
  return adaptor ? adaptor->ScriptInstance() : nullptr;
}

void ClassBind::BindSelf() { ClassBindMgr::DoBind(this); }

MonoObject* ClassBind::AddClass(ClassData& classData) {
  const std::string fullName = classData.FullName();
  const std::shared_ptr<ScriptDomain> domain = ManagedApi::CurrentDomain;
  std::optional<ScriptType> type = domain ? domain->FindLoadedType(fullName) : std::nullopt;
  if (!type) {
    Log::PrintError("自动绑定" + name() + "出错：" + fullName + "不存在，已跳过");
    return nullptr;
  }
  classData.ClassType = *type;

  // The native base: the class's base type (a script class's base that is a script class too
  // stands as it is). A behaviour class derives from the managed behaviour base; its base is
  // adapted when an adaptor is registered for exactly that (non-script) class.
  std::optional<ScriptType> nativeBase = type->BaseType();
  std::optional<ScriptType> behaviourBase = domain->FindType(kBehaviourBase);
  const bool isBehaviour = behaviourBase && (type->IsSubclassOf(*behaviourBase) ||
                                             (nativeBase && nativeBase->IsSubclassOf(*behaviourBase)));
  platform::script::CrossBindingAdaptor* adaptor = nullptr;
  if (nativeBase && !domain->IsScriptClass(nativeBase->Class())) adaptor = domain->Adaptors().Find(nativeBase->FullName());

  // The script object: a behaviour's constructor runs once its adaptor exists; any other class
  // is built by its parameterless constructor now. It stands for itself until it has an adaptor.
  MonoObject* script = isBehaviour ? domain->CreateUninitialized(*type) : domain->Instantiate(fullName);
  domain->SetNativeCounterpart(script, nullptr);

  SceneObject* carrier = sceneObject();
  if (isBehaviour && adaptor != nullptr && adaptor->AdaptorType() != typeid(BehaviourAdapter::Adaptor)) {
    // A dedicated adaptor: the component class registered for the adaptor's objects.
    const platform::engine::TypeInfo* adaptorType = TypeRegistry::Find(std::type_index(adaptor->AdaptorType()));
    if (adaptorType == nullptr || !adaptorType->factory) {
      Log::PrintError(type->FullName() + ", need to generate adapter");
      return nullptr;
    }
    Component* added = carrier->AddComponent(adaptorType->fullName);
    // Kept when it is a behaviour with the slots of a script object and its domain.
    if (auto* kept = dynamic_cast<BehaviourAdapter::Adaptor*>(added)) {
      kept->SetEnabled(false);
      kept->SetInstance(script);
      kept->SetAppdomain(domain);
      ManagedApi::SetCounterpart(*domain, script, kept);
      classData.ClrInstance = kept;
      classData.Added = true;
    }
  } else {
    auto* generic = carrier->AddComponent<BehaviourAdapter::Adaptor>();
    generic->SetEnabled(false);  // nothing of it runs before activation
    generic->SetInstance(script);
    generic->SetAppdomain(domain);
    classData.ClrInstance = generic;
    if (isBehaviour) ManagedApi::SetCounterpart(*domain, script, generic);
    generic->isBehaviour = isBehaviour;
    classData.Added = true;
    if (MonoClassField* field = FactsOf(*domain, *type).sceneObjectField)
      platform::script::ScriptField(field, type->Class(), domain).SetValue(script, ManagedApi::Wrap(*domain, carrier));
  }

  if (isBehaviour) {
    if (MonoMethod* ctor = FactsOf(*domain, *type).constructor) platform::script::ScriptMethod(ctor, domain).Invoke(script);
  }
  return script;
}

void ClassBind::Active(ClassData& classData) {
  if (!classData.activeAfter) {
    Remove();
    return;
  }
  if (!classData.BoundData && classData.fields.Count() > 0)
    Log::PrintError("自动绑定" + name() + "出错：" + classData.FullName() +
                    "没有成功绑定数据，自动激活成功，但可能会抛出空异常！");
  Component* clr = classData.ClrInstance.Get();
  if (auto* behaviour = dynamic_cast<Behaviour*>(clr)) behaviour->SetEnabled(true);

  // The creation method of the adaptor's type: the method the type registry knows by that name
  // (the adaptor's creation step, which forwards to the script class's).
  const platform::engine::TypeInfo* clrType = clr ? clr->type() : nullptr;
  if (const platform::engine::MethodInfo* create = clrType ? clrType->FindMethod(CreationMethod, 0) : nullptr) {
    create->invoke(*clr, {});
    classData.Activated = true;
  } else {
    // Else the script class's own, run on the script object the adaptor carries (a static one
    // without a target).
    std::optional<platform::script::ScriptMethod> method;
    if (classData.ClassType) method = classData.ClassType->Method(CreationMethod, 0, BindingFlags::All);
    if (!method) {
      Log::PrintError((classData.ClassType ? classData.ClassType->FullName() : classData.FullName()) + "不包含" +
                      CreationMethod + "方法，无法激活，已跳过");
    } else if (!classData.Activated) {
      MonoObject* target = method->IsStatic() ? nullptr : classData.ScriptObject();
      if (method->IsStatic() || target != nullptr) method->Invoke(target);
    }
    classData.Activated = true;
  }
  Remove();
}

void ClassBind::Remove() { platform::engine::Destroy(this); }

SceneObject* ClassBind::FindSubSceneObject(ClassField& field) {
  if (field.value) {
    const std::string& value = *field.value;
    if (size_t slash = value.find('/'); slash != std::string::npos) {
      if (SceneObject* root = platform::engine::FindActive(std::string_view(value).substr(0, slash)))
        if (SceneObject* found = root->Find(std::string_view(value).substr(slash + 1))) return found;
    }
  }
  Log::PrintError("自动绑定" + name() + "出错：" + field.value.value_or("") + "对象被隐藏或不存在，无法获取，已跳过");
  return nullptr;
}

}  // namespace Vestra::Core
