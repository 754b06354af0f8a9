// Hot component lookup: the script objects that adaptor components carry on scene objects.
//
// A script class never becomes a native component: its script object is carried by an adaptor
// component (BehaviourAdapter::Adaptor, or any component that is a cross-binding adaptor
// object). The engine's component queries see only adaptors; Tools finds, among the adaptors
// of a scene object (or of a scene object and its descendants, or of a given set of adaptors),
// the script objects of a wanted script type, and the scene object that carries a script object.
//
//   MonoObject* found = Tools::GetHotComponent(player, "Game.Health");  // object[] of matches
//   platform::engine::SceneObject* o = Tools::FindSceneObjectForHotClass(health);
//
// The lookups query the components on every call and return a new managed array (typed as a
// plain object) of the matches in component order; nothing is cached. A type matches a script
// object when it is its class, a base class or an implemented interface. Adaptors without a
// script object are passed over; a type name the script domain does not know matches nothing.
// Name lookups use ManagedApi::CurrentDomain, else the domain of the calling thread. No
// operation writes a message. Main thread only.
#pragma once

#include <mono/metadata/object.h>

#include <span>
#include <string_view>
#include <vector>

#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/platform/script/GcHandle.h"
#include "vestra/platform/script/ScriptType.h"
#include "vestra/script_bridge/DomainBridge.h"

namespace Vestra::Core {

class Tools {
 public:
  // The shared empty argument list of parameterless script calls; never modified.
  static inline const std::vector<MonoObject*>& Param0 = kNoArguments;

  // The scene object `ins` belongs to: a scene object itself; a script object's carrier's; a
  // component's (a managed wrapper of one too). Null for null and anything else.
  static platform::engine::SceneObject* GetSceneObject(MonoObject* ins);
  static platform::engine::SceneObject* GetSceneObject(platform::engine::Object* ins);
  // The scene object whose adaptor carries `instance`, for script behaviour classes (through the
  // "sceneObject" property of the managed Component base); null for other classes.
  static platform::engine::SceneObject* FindSceneObjectForHotClass(MonoObject* instance);
  // The adaptor components of all enabled behaviours on active objects, everywhere.
  static std::vector<platform::engine::Component*> GetAllBehaviourAdapters();
  // Whether `instance` can be assigned to the script type of `type`'s full name. An object that
  // is not of a script class throws ScriptException of kind System.InvalidCastException.
  static bool CanAssignTo(MonoObject* instance, const platform::script::ScriptType& type);

  static MonoObject* GetHotComponent(platform::engine::SceneObject* sceneObject, std::string_view typeName);
  static MonoObject* GetHotComponent(platform::engine::SceneObject* sceneObject, const platform::script::ScriptType& type);
  static MonoObject* GetHotComponent(std::span<platform::engine::Component* const> adapters,
                                     const platform::script::ScriptType& type);
  static MonoObject* GetHotComponent(const std::vector<platform::engine::Component*>& adapters,
                                     const platform::script::ScriptType& type);
  // The same over the scene object and all its descendants, inactive ones included, depth first.
  static MonoObject* GetHotComponentInChildren(platform::engine::SceneObject* sceneObject, std::string_view typeName);
  // Destroys (at the end of the frame) the adaptor behaviours on `sceneObject` that carry
  // `hotObject`; the script object itself is left alone.
  static void DestroyHotComponent(platform::engine::SceneObject* sceneObject, MonoObject* hotObject);

  // The adaptor object a component is, or null.
  static platform::script::AdaptorObject* AsAdaptor(platform::engine::Component* component);
  // The script object `component` carries when it is an adaptor whose script object is of
  // `wanted` (a class of `domain`: the same class, a subclass, an implementation), else null.
  static MonoObject* CarriedAs(platform::engine::Component* component, MonoClass* wanted,
                               const platform::script::ScriptDomain& domain);

  // By type (ToolsTypes.h, ToolsTypes.cpp):
  // Every component of type T under the scenes the class binding manager knows to be loaded,
  // inactive ones included (defined in binding/ToolsTypes.h).
  template <class T>
  static std::vector<T*> FindObjectsOfTypeAll();
  // The registered engine component type a managed class stands for, or null.
  static const platform::engine::TypeInfo* NativeTypeOf(MonoClass* klass);
  // Tools.FindObjectsOfTypeAll of scripts: for a script class, the script objects of that class
  // that the adaptors under those scenes carry; for an engine type, the managed objects of those
  // components; in that order. None for null.
  static std::vector<platform::script::GcHandle> FindObjectsOfTypeAll(platform::script::ScriptDomain& domain, MonoClass* wanted);
};

}  // namespace Vestra::Core
