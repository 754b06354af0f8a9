/*
 * Bridges engine operations on scene objects to script objects, which sit on a scene object
 * through an adaptor component that carries them. Adding a script class builds the script object,
 * links it with its adaptor, and only then runs its constructor and creation method. Cloning
 * resolves the source, lets the engine clone the tree, then pairs the adaptors of source and clone
 * by position to give the clone its own script objects. Lookups ask adaptors for their script
 * object and other components for their engine type, while messages go to script methods first and
 * then to the engine. Script code can destroy objects or trigger a collection, hence the weak
 * references and collector handles around calls into it.
 */
#include "vestra/binding/Redirected.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/reflection.h>

#include <functional>
#include <typeindex>
#include <vector>

#include "vestra/binding/ClassBind.h"
#include "vestra/binding/ClassBindMgr.h"
#include "vestra/binding/Tools.h"
#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Find.h"
#include "vestra/platform/engine/Instantiate.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/platform/script/CrossBindingAdaptor.h"
#include "vestra/platform/script/ScriptException.h"
#include "vestra/script_bridge/BehaviourAdapter.h"
#include "vestra/services/Log.h"

namespace Vestra::Core {
namespace {

using platform::engine::Component;
using platform::engine::SceneObject;
using platform::script::BindingFlags;
using platform::script::ScriptDomain;
using platform::script::ScriptType;

// Runs the creation method on a dedicated adaptor: the adaptor type's own, else the script
// class's, else the error line.
void RunCreation(Component* adaptor, const ScriptType& type, MonoObject* script) {
  // The adaptor type's registered method wins over the script class's own, so at most one of the
  // two is run from here.
  const platform::engine::TypeInfo* t = adaptor->type();
  if (const platform::engine::MethodInfo* create = t ? t->FindMethod(ClassBind::CreationMethod, 0) : nullptr) {
    create->invoke(*adaptor, {});
    return;
  }
  auto method = type.Method(ClassBind::CreationMethod, 0, BindingFlags::All);
  if (!method) {
    Log::PrintError(type.FullName() + "不包含" + ClassBind::CreationMethod + "方法，无法激活，已跳过");
    return;
  }
  // A static method takes no target object, so the script object is passed only to an instance
  // method.
  method->Invoke(method->IsStatic() ? nullptr : script);
}

// The method of that name and parameter count on the class or a base class, private ones of
// base classes included.
std::optional<platform::script::ScriptMethod> FindMethod(const ScriptType& type, std::string_view name, int count) {
  // Walks from the class itself towards its root, so the most derived match wins. The parameter
  // count is compared, the parameter types are not.
  for (std::optional<ScriptType> t = type; t; t = t->BaseType())
    if (auto m = t->Method(name, count, BindingFlags::All)) return m;
  return std::nullopt;
}

}  // namespace

MonoObject* Redirected::DoAddHotComponent(const ScriptType& type, SceneObject* o, const std::shared_ptr<ScriptDomain>& domain) {
  const std::string name = type.FullName();
  // Types that are not script classes go to the engine, provided the type registry knows them; no
  // adaptor is involved.
  if (!domain->IsScriptClass(type.Class())) {
    const platform::engine::TypeInfo* native = Tools::NativeTypeOf(type.Class());
    if (!native) {
      platform::engine::Console::LogError("AddComponent: " + name + " is no component the engine can add");
      return nullptr;
    }
    return ManagedApi::Wrap(*domain, o->AddComponent(native->fullName));
  }
  auto behaviour = domain->FindType(BehaviourAdapter::kBaseType);
  // A behaviour base that the domain cannot find is treated like a class that does not derive from
  // it: an error line and null, before anything is created.
  if (!behaviour || !type.IsSubclassOf(*behaviour)) {
    platform::engine::Console::LogError("AddComponent: " + name + " is not a behaviour class; nothing was added");
    return nullptr;
  }
  const std::optional<ScriptType> base = type.BaseType();
  // Only the direct base is looked at. If Door derives from the behaviour base and IronDoor from
  // Door, scriptBase is false for Door and true for IronDoor, and both take the generic adaptor.
  // Only a class directly on another native base gets as far as the search for a dedicated one.
  const bool scriptBase = base && domain->IsScriptClass(base->Class());
  // A native base other than the behaviour base with a dedicated adaptor registered for it.
  platform::script::CrossBindingAdaptor* dedicated = nullptr;
  if (base && !scriptBase && base->FullName() != BehaviourAdapter::kBaseType) {
    dedicated = domain->Adaptors().Find(base->FullName());
    // A registration that names the generic adaptor itself counts as no dedicated one, so the
    // class takes the generic path, creation step included.
    if (dedicated && dedicated->AdaptorType() == typeid(BehaviourAdapter::Adaptor)) dedicated = nullptr;
  }

  // The object is allocated without running its constructor, so that it can be linked to its
  // adaptor first and the constructor's code already finds that link.
  MonoObject* script = type.CreateUninitialized();
  platform::script::GcHandle hold = domain->Hold(script);  // across the engine's callbacks below
  BehaviourAdapter::Adaptor* adaptor = nullptr;
  if (dedicated) {
    const platform::engine::TypeInfo* adaptorType = platform::engine::TypeRegistry::Find(std::type_index(dedicated->AdaptorType()));
    // Without a registered type or a factory nothing is added, and the null falls into the error
    // branch below.
    Component* added = adaptorType && adaptorType->factory ? o->AddComponent(adaptorType->fullName) : nullptr;
    adaptor = dynamic_cast<BehaviourAdapter::Adaptor*>(added);
    if (!adaptor) {
      // The component was added but is not derived from the behaviour adaptor, so it cannot carry
      // a script object. It is destroyed again so that the failed call does not leave it on the
      // scene object.
      if (added) platform::engine::Destroy(added);
      Log::PrintError(name + ", need to generate adapter");
      return nullptr;
    }
  } else {
    adaptor = o->AddComponent<BehaviourAdapter::Adaptor>();
    if (!adaptor) return nullptr;
  }
  // The link is made in both directions: the adaptor learns its script object and domain, and the
  // script object learns its native counterpart. All three steps come before the constructor and
  // the creation step, as either may run script code that relies on them.
  adaptor->SetInstance(script);
  adaptor->SetAppdomain(domain);
  ManagedApi::SetCounterpart(*domain, script, adaptor);

  // The constructor (field initialisers) before the creation step, so that OnCreate sees an
  // initialised object and what it sets stays.
  if (scriptBase)
    Log::PrintWarning(std::string("因为有跨域多层继承") + kBehaviourName + "，会有一个可以忽略的警告：" + kPlainConstructorWarning);
  // A class for which no parameterless constructor is found is still added, just without this
  // step.
  if (auto ctor = type.Constructor(0)) ctor->Invoke(script);

  // The constructor is script code and may destroy its own component. The creation step is then
  // left out, but the caller still gets the script object.
  if (!adaptor->IsAlive()) return script;
  // A dedicated adaptor may have no registered creation method, so RunCreation can fall back to
  // the script class's; the generic adaptor has OnCreate and is called directly.
  if (dedicated) RunCreation(adaptor, type, script);
  else adaptor->OnCreate();
  return script;
}

void Redirected::DoSendToScriptObjects(ScriptDomain& domain, SceneObject* o, std::string_view method, MonoObject* value,
                                       bool hasValue) {
  // Only the object's own flag is tested: an object whose flag is set still gets the message under
  // an inactive parent.
  if (o == nullptr || !o->IsAlive() || !o->activeSelf()) return;
  // The components of the moment: a script method may add or remove some.
  std::vector<platform::engine::Ref<Component>> adaptors;
  for (Component* c : o->components())
    if (Tools::AsAdaptor(c)) adaptors.emplace_back(c);
  for (auto& ref : adaptors) {
    // An adaptor destroyed by an earlier script method yields null here and is skipped. One added
    // meanwhile is not in the list and does not get this message.
    Component* c = ref.Get();
    if (!c) continue;
    MonoObject* script = Tools::AsAdaptor(c)->ScriptInstance();
    if (!script) continue;
    ScriptType type = domain.TypeOf(script);
    // Keeps the script object from being collected between the two calls below, even if the first
    // one removes the adaptor that carried it.
    platform::script::GcHandle hold = domain.Hold(script);
    // With a value both forms are called: a script with Hit(int) and Hit() that is sent "Hit" with
    // 5 runs Hit(5) and then Hit(). Without a value only Hit() runs.
    if (hasValue)
      if (auto one = FindMethod(type, method, 1)) {
        MonoObject* args[] = {value};
        one->Invoke(one->IsStatic() ? nullptr : script, args);
      }
    if (auto none = FindMethod(type, method, 0)) none->Invoke(none->IsStatic() ? nullptr : script);
  }
}

namespace {

// The adaptor components of an object and its descendants, inactive ones included, depth first.
std::vector<BehaviourAdapter::Adaptor*> AdaptorsIn(SceneObject* root) {
  std::vector<BehaviourAdapter::Adaptor*> out;
  // Source and clone are walked in the same way, so index i of one list stands for the same place
  // in the other as long as both trees have the same shape. DoInstantiate relies on this.
  root->ForEachInTree(true, [&](const SceneObject* o) {
    for (Component* c : o->components())
      if (auto* a = dynamic_cast<BehaviourAdapter::Adaptor*>(c)) out.push_back(a);
  });
  return out;
}

std::vector<ClassBind*> ClassBindsIn(SceneObject* root) {
  std::vector<ClassBind*> out;
  // Same walk as in AdaptorsIn, for the same pairing by index.
  root->ForEachInTree(true, [&](const SceneObject* o) {
    for (Component* c : o->components())
      if (auto* cb = dynamic_cast<ClassBind*>(c)) out.push_back(cb);
  });
  return out;
}

}  // namespace

MonoObject* Redirected::DoInstantiate(SceneObject* source, SceneObject* clone, ScriptDomain& domain, MonoClass* requested) {
  std::vector<BehaviourAdapter::Adaptor*> cloned = AdaptorsIn(clone);
  // One adaptor anywhere in the clone is enough to choose the copying path below. Only a clone
  // with none is bound from its declarations.
  if (cloned.empty()) {
    std::vector<ClassBind*> binds = ClassBindsIn(clone);
    // The engine's clone copies no declarations (they are no field of the type registry): each
    // ClassBind of the clone gets those of the source's ClassBind at the same depth-first
    // position, without their run-time state.
    std::vector<ClassBind*> declared = ClassBindsIn(source);
    for (size_t i = 0; i < binds.size() && i < declared.size(); ++i) {
      // A list that holds only null entries counts as empty: {null, null} is replaced by the
      // source's declarations, while {null, Door} is kept as it is.
      bool empty = true;
      for (const auto& d : binds[i]->scriptsToBind) empty = empty && d == nullptr;
      if (!empty) continue;
      binds[i]->scriptsToBind.clear();
      for (const auto& d : declared[i]->scriptsToBind) {
        // Null entries are carried over, so the clone's list keeps the length and positions of the
        // source's.
        if (!d) {
          binds[i]->scriptsToBind.push_back(nullptr);
          continue;
        }
        // Only the stored members are copied, one by one. Copying the whole record would bring
        // along Added, Activated and ClrInstance, and the clone's declaration would look bound to
        // the source's adaptor.
        auto copy = std::make_shared<ClassData>();
        copy->classNamespace = d->classNamespace;
        copy->className = d->className;
        copy->activeAfter = d->activeAfter;
        // This copies the list but not the ClassField records behind its pointers: source and
        // clone share them, so a value rewritten in place by the binding shows in both.
        copy->fields = d->fields;
        binds[i]->scriptsToBind.push_back(std::move(copy));
      }
    }
    // Runs once, after every ClassBind of the clone has been given its declarations.
    if (!binds.empty()) ClassBindMgr::DoBind(binds);
    return requested ? nullptr : ManagedApi::Wrap(domain, clone);
  }
  // The declarations of ClassBind components beside adaptors were applied in the source.
  std::vector<ClassBind*> beside;
  clone->ForEachInTree(true, [&](const SceneObject* o) {
    bool hasAdaptor = false;
    for (Component* c : o->components()) hasAdaptor = hasAdaptor || dynamic_cast<BehaviourAdapter::Adaptor*>(c);
    // Only a ClassBind on the same object as an adaptor is collected; those on other objects of
    // the clone stay.
    if (hasAdaptor)
      for (Component* c : o->components())
        if (auto* cb = dynamic_cast<ClassBind*>(c)) beside.push_back(cb);
  });
  // Destroyed after the walk, since removing a component inside it would change the list being
  // iterated. The immediate form has them gone before the creation methods below run.
  for (ClassBind* cb : beside) platform::engine::DestroyImmediate(cb);

  std::vector<BehaviourAdapter::Adaptor*> originals = AdaptorsIn(source);
  auto vbehaviour = domain.FindType("Vestra.Core.VBehaviour");
  std::vector<platform::script::GcHandle> copies;  // held across the creation methods
  MonoObject* result = nullptr;
  // The domain must already be owned by a shared_ptr, otherwise shared_from_this throws.
  const std::shared_ptr<ScriptDomain> shared = domain.shared_from_this();
  for (size_t i = 0; i < cloned.size() && i < originals.size(); ++i) {
    BehaviourAdapter::Adaptor* from = originals[i];
    BehaviourAdapter::Adaptor* to = cloned[i];
    MonoObject* original = from->instance();
    // An adaptor without a script object has nothing to copy, so its clone stays bare and no
    // creation method runs for it.
    if (original == nullptr) continue;
    Log::PrintWarning(std::string("因为复制了一个") + kBehaviourName + "，会有一个可以忽略的警告：" + kPlainConstructorWarning);
    MonoObject* copy = domain.CloneFields(original);
    copies.push_back(domain.Hold(copy));
    // The class must match exactly: with Door requested, the copy of a derived IronDoor is passed
    // over. The first match stays the result, and its handle in `copies` keeps it alive while
    // later creation methods run.
    if (requested && !result && mono_object_get_class(copy) == requested) result = copy;
    // Holds for the generic adaptor only, as typeid compares the exact type; derived adaptors skip
    // both resets. Reset comes before SetInstance and SetAppdomain, which then fill the adaptor
    // with the new values.
    if (typeid(*to) == typeid(BehaviourAdapter::Adaptor)) {
      to->Reset();
      if (vbehaviour && mono_class_is_subclass_of(mono_object_get_class(copy), vbehaviour->Class(), false))
        if (auto reset = vbehaviour->Method("ResetVBehaviour", 1, BindingFlags::Instance | BindingFlags::NonPublic)) {
          // The copy came from the source's script object, so it is handed the clone's scene
          // object here, before its creation method runs.
          MonoObject* args[] = {ManagedApi::Wrap(domain, to->sceneObject())};
          reset->Invoke(copy, args);
        }
    }
    to->SetInstance(copy);
    to->SetAppdomain(shared);
    // The copy mirrors the original's link: it gets the clone's adaptor as counterpart only if the
    // original's counterpart was its own adaptor, else null.
    const bool carried = ManagedApi::CounterpartOf(domain, original) == from;
    ManagedApi::SetCounterpart(domain, copy, carried ? to : nullptr);
    const platform::engine::TypeInfo* t = to->type();
    // Unlike RunCreation, this does not fall back to the script class: an adaptor type without the
    // method gives an error line, and the loop goes on with the next pair.
    if (const platform::engine::MethodInfo* create = t ? t->FindMethod(ClassBind::CreationMethod, 0) : nullptr)
      create->invoke(*to, {});
    else
      platform::engine::Console::LogError((from->type() ? from->type()->fullName : std::string("?")) + "不包含" +
                                          ClassBind::CreationMethod + "方法，无法激活，已跳过");
  }
  return requested ? result : ManagedApi::Wrap(domain, clone);
}

namespace {

// The scene object to clone and, for a script object, its class (ResolveCloneSource).
SceneObject* ResolveCloneSource(ScriptDomain& domain, MonoObject* object, std::int64_t id, MonoClass** klass,
                                Component** component) {
  *klass = nullptr;
  *component = nullptr;
  if (object == nullptr) return nullptr;
  // A script object is recognised by its class, and the native id is not used for it. Its class is
  // handed back so that DoInstantiate returns the copy instead of the scene object.
  if (domain.IsScriptClass(mono_object_get_class(object))) {
    *klass = mono_object_get_class(object);
    return Tools::FindSceneObjectForHotClass(object);
  }
  platform::engine::Object* native = ManagedApi::Resolve(id);
  if (auto* o = dynamic_cast<SceneObject*>(native)) return o;
  if (auto* c = dynamic_cast<Component*>(native)) {
    *component = c;
    // The clone is made of the whole scene object; the component is remembered so that Instantiate
    // can return its counterpart.
    return c->sceneObject();
  }
  return nullptr;
}

// What component `c` is to a script asking for `wanted`: its script object when it is an adaptor
// whose script object fits, its managed wrapper when it is a native component of that engine
// type, else null.
MonoObject* AsWanted(ScriptDomain& domain, Component* c, MonoClass* wanted, const platform::engine::TypeInfo* native) {
  // An adaptor answers for its script object alone. It is not wrapped as a native component, even
  // where its own engine type would fit `wanted`.
  if (Tools::AsAdaptor(c)) return Tools::CarriedAs(c, wanted, domain);
  const platform::engine::TypeInfo* t = c->type();
  if (native && t && t->IsA(native->fullName)) return ManagedApi::Wrap(domain, c);
  return nullptr;
}

// Turns a managed value into the form the engine's messages take, widening numbers: an Int32 5
// becomes a 64-bit 5, a Single 0.5 a double 0.5. Null, enums, other structs and objects other than
// strings give an empty value.
platform::engine::FieldValue ValueOf(MonoObject* value) {
  if (value == nullptr) return {};
  MonoClass* k = mono_object_get_class(value);
  if (k == mono_get_string_class()) return platform::script::ToUtf8(reinterpret_cast<MonoString*>(value));
  if (!mono_class_is_valuetype(k)) return {};
  // Unboxing is valid for value types only, which is why strings and other reference types have
  // left the function by now.
  void* p = mono_object_unbox(value);
  if (k == mono_get_boolean_class()) return *static_cast<MonoBoolean*>(p) != 0;
  if (k == mono_get_int32_class()) return std::int64_t(*static_cast<std::int32_t*>(p));
  if (k == mono_get_int64_class()) return *static_cast<std::int64_t*>(p);
  if (k == mono_get_single_class()) return double(*static_cast<float*>(p));
  if (k == mono_get_double_class()) return *static_cast<double*>(p);
  return {};
}

}  // namespace

MonoObject* Redirected::Instantiate(ScriptDomain& domain, MonoObject* source, std::int64_t sourceId,
                                    const ClonePlacement& placement) {
  MonoClass* klass = nullptr;
  Component* component = nullptr;
  SceneObject* from = ResolveCloneSource(domain, source, sourceId, &klass, &component);
  if (!from) return nullptr;
  ClassBind::RegisterType();  // the adaptors' type, so that the engine's clone copies them
  SceneObject* clone = nullptr;
  // The parent and world-space form applies only without an explicit position; when `at` is set,
  // worldSpace is ignored.
  if (!placement.at) clone = platform::engine::Instantiate(from, placement.parent, placement.worldSpace);
  else clone = platform::engine::Instantiate(from, placement.at->first, placement.at->second, placement.parent);
  if (!clone) return nullptr;
  // Also runs when a native component is cloned, with a null class, because the scripts on the
  // clone need setting up whatever is returned in the end.
  MonoObject* result = DoInstantiate(from, clone, domain, klass);
  if (component) {
    // A native component was cloned: the clone's component at the same place.
    const auto& mine = from->components();
    for (size_t i = 0; i < mine.size() && i < clone->components().size(); ++i)
      if (mine[i] == component) return ManagedApi::Wrap(domain, clone->components()[i]);
    return nullptr;
  }
  return result;
}

std::vector<platform::script::GcHandle> Redirected::FindObjectsOfType(ScriptDomain& domain, MonoClass* wanted) {
  // Wrapping a component may allocate managed memory, and the collector does not look into a
  // vector's storage, so results are kept as handles instead of bare pointers.
  std::vector<platform::script::GcHandle> found;
  if (wanted && domain.IsScriptClass(wanted)) {
    // Every loaded scene, inactive objects included.
    for (Component* c : platform::engine::FindComponentsOfType<Component>(true))
      if (MonoObject* s = Tools::AsAdaptor(c) ? Tools::CarriedAs(c, wanted, domain) : nullptr) found.push_back(domain.Hold(s));
  } else if (const platform::engine::TypeInfo* native = wanted ? Tools::NativeTypeOf(wanted) : nullptr) {
    // Adaptors are registered with Engine.Behaviour as their base, so a search for that type could
    // match them; the AsAdaptor test keeps them out.
    for (Component* c : platform::engine::FindComponentsOfType<Component>(false))
      if (const platform::engine::TypeInfo* t = c->type(); t && t->IsA(native->fullName) && !Tools::AsAdaptor(c))
        found.push_back(domain.Hold(ManagedApi::Wrap(domain, c)));
  }
  return found;
}

MonoObject* Redirected::GetComponent(ScriptDomain& domain, SceneObject* o, MonoClass* wanted) {
  // Null when `wanted` has no engine type; then only adaptors can answer in the loop.
  const platform::engine::TypeInfo* native = Tools::NativeTypeOf(wanted);
  for (Component* c : o->components())
    if (MonoObject* found = AsWanted(domain, c, wanted, native)) return found;
  return nullptr;
}

std::vector<platform::script::GcHandle> Redirected::GetComponents(ScriptDomain& domain, SceneObject* o, MonoClass* wanted) {
  // Matches are kept as handles while the array is made.
  std::vector<platform::script::GcHandle> found;
  const platform::engine::TypeInfo* native = Tools::NativeTypeOf(wanted);
  for (Component* c : o->components())
    if (MonoObject* m = AsWanted(domain, c, wanted, native)) found.push_back(domain.Hold(m));
  return found;
}

MonoObject* Redirected::GetComponentByName(ScriptDomain& domain, SceneObject* o, const std::string& name) {
  // An adaptor found under this name is passed over, so that the search goes on among the script
  // types.
  if (Component* native = o->GetComponent(std::string_view(name)); native && !Tools::AsAdaptor(native))
    return ManagedApi::Wrap(domain, native);
  for (const ScriptType& t : domain.Types()) {
    const std::string full = t.FullName();
    // A plain comparison of endings: for "Door" and "HotUpdateScripts.Door" the last 4 of 21
    // characters are compared, from index 17. "HotUpdateScripts.TrapDoor" fits as well, so the
    // order of the domain's types decides between them.
    if (full.size() < name.size() || full.compare(full.size() - name.size(), name.size(), name) != 0) continue;
    auto* found = reinterpret_cast<MonoArray*>(Tools::GetHotComponent(o, t));
    // The first type that fits settles the answer: if the object has no such component the result
    // is null, and later types are not tried.
    return found && mono_array_length(found) > 0 ? mono_array_get(found, MonoObject*, 0) : nullptr;
  }
  return nullptr;
}

void Redirected::SendMessage(ScriptDomain* domain, SceneObject* o, int which, const std::string& method, MonoObject* value,
                             bool hasValue, platform::engine::SendMessageOptions opts) {
  static const char* const kNames[] = {"SendMessage", "SendMessageUpwards", "BroadcastMessage"};
  // `which` indexes kNames below, so its range must be checked first.
  if (!domain || !o || which < 0 || which > 2) return;
  platform::engine::Console::LogWarning(std::string(kNames[which]) + "方法被重定向了，会尝试调用热更+本地脚本的'" + method +
                                        "'方法，如果本地没对应，会报错，可忽略");
  // Script methods and native handlers may destroy the object, so this reference is asked again
  // after each stage before `o` is used.
  platform::engine::Ref<SceneObject> self(o);
  // The scene object itself: failures reach the script.
  DoSendToScriptObjects(*domain, o, method, value, hasValue);
  if (!self.Get()) return;
  // Only the native side needs the converted value; script methods get the managed object itself.
  // A value that ValueOf cannot express reaches native components as an empty one.
  const platform::engine::FieldValue v = hasValue ? ValueOf(value) : platform::engine::FieldValue{};
  // The engine's own for the native components (the object only: ancestors and descendants get
  // the engine's own through it).
  if (which == 0) o->SendMessage(method, v, opts);
  else if (which == 1) o->SendMessageUpwards(method, v, opts);
  else o->BroadcastMessage(method, v, opts);
  if (!self.Get()) return;
  // The receivers are gathered before any of their scripts run, so changes to the hierarchy do not
  // disturb the walk. With A above B above C, sending upwards from C lists B and then A.
  std::vector<platform::engine::Ref<SceneObject>> others;
  if (which == 1)
    for (SceneObject* p = o->parent(); p; p = p->parent()) others.emplace_back(p);
  else if (which == 2)
    o->ForEachInTree(true, [&](const SceneObject* d) {
      // The object itself has been served above. Inactive descendants are listed too, but
      // DoSendToScriptObjects skips those whose own flag is off.
      if (d != o) others.emplace_back(const_cast<SceneObject*>(d));
    });
  for (auto& ref : others) {
    SceneObject* d = ref.Get();
    if (!d) continue;
    // The guard is per object: a failing script method ends the delivery to the remaining adaptors
    // of that object, is logged, and the next object still gets the message.
    try {
      DoSendToScriptObjects(*domain, d, method, value, hasValue);
    } catch (const std::exception& e) {
      platform::engine::Console::LogError(e.what());
    }
  }
}

}  // namespace Vestra::Core
