// How the framework's own types cross into script delegates and back (the marshalling of
// platform/script/ScriptValue.h, for the types of the layers above the platform):
//
//   object                ObjectRef (services/IObject.h): texts, boxed numbers and truth values
//                         cross as the script's string / boxed values; script objects as
//                         themselves (ScriptObjectRef); other native objects as their text
//   engine objects        platform::engine::Object* and subclasses, as their managed wrappers
//                         (ManagedApi::Wrap); back through the wrapper's native counterpart
//   array of objects      std::vector<ObjectRef> as object[]
//   list of int           std::vector<int32_t> as List<int>
//   socket event          Vestra::Net::SocketIOEvent as Vestra.Net.SocketIOEvent (data as JToken)
//   JSON data             platform::json::JsonObject as a JToken of the scripts' JSON library
//   asset request         Tessel::AssetRequest as Tessel.AssetRequest (holding the request)
//   unhandled failure     UnhandledErrorEvent as System.UnhandledExceptionEventArgs
//   opaque script values  a script object whose type only the script knows: a list or sequence
//                         of script objects, a task, a type or parameter descriptor, a routine
//
// Everything here runs where the callable runs; the managed helpers it calls are found once
// per script domain.
#pragma once

#include <mono/metadata/object.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "vestra/managed/ManagedApi.h"
#include "vestra/net/SocketIOEvent.h"
#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/json/JsonObject.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptValue.h"
#include "vestra/platform/ui/Elements.h"
#include "vestra/resources/AssetRequest.h"
#include "vestra/services/IObject.h"

namespace Vestra::Helper {

// A script object held as an ObjectRef: equal by the script's own Equals, text by its ToString.
class ScriptObjectRef final : public Core::IObject {
 public:
  explicit ScriptObjectRef(platform::script::ScriptObject object) : object_(std::move(object)) {}
  const platform::script::ScriptObject& Object() const { return object_; }
  bool Equals(const Core::IObject& other) const override;
  std::string ToString() const override;

 private:
  platform::script::ScriptObject object_;
};

// The event record of an unhandled failure: the failure (as an object) and whether the
// runtime is ending.
struct UnhandledErrorEvent {
  Core::ObjectRef exceptionObject;
  bool isTerminating = false;
};

// A script object of a kind that only the script knows the exact type of.
template <class Tag>
class Opaque : public platform::script::ScriptObject {
 public:
  using ScriptObject::ScriptObject;
  Opaque() = default;
  explicit Opaque(ScriptObject o) : ScriptObject(std::move(o)) {}
};
struct ListOfScriptObjectsTag {
  static constexpr const char* Name = "list of script objects";
};
struct SequenceOfScriptObjectsTag {
  static constexpr const char* Name = "sequence of script objects";
};
struct TaskTag {
  static constexpr const char* Name = "task";
};
struct TaskOfScriptObjectTag {
  static constexpr const char* Name = "task of script object";
};
struct TypeDescriptorTag {
  static constexpr const char* Name = "type descriptor";
};
struct ParameterDescriptorTag {
  static constexpr const char* Name = "parameter descriptor";
};
struct RoutineTag {
  static constexpr const char* Name = "routine adaptor";
};
using ScriptList = Opaque<ListOfScriptObjectsTag>;
using ScriptSequence = Opaque<SequenceOfScriptObjectsTag>;
using ScriptTask = Opaque<TaskTag>;
using ScriptTaskOfObject = Opaque<TaskOfScriptObjectTag>;
using TypeDescriptor = Opaque<TypeDescriptorTag>;
using ParameterDescriptor = Opaque<ParameterDescriptorTag>;
using ScriptRoutine = Opaque<RoutineTag>;

namespace detail {
// A class of the managed API or the base library, by full name ("System.Collections.IList").
MonoClass* ClassNamed(platform::script::ScriptDomain& domain, const char* fullName);
// The managed class that stands for native type T.
template <class T>
const char* WrapperClassOf() {
  if constexpr (std::is_base_of_v<platform::ui::Text, T>) return "Vestra.Engine.UI.Text";
  else if constexpr (std::is_base_of_v<platform::assets::AudioClip, T>) return "Vestra.Engine.AudioClip";
  else if constexpr (std::is_base_of_v<platform::engine::SceneObject, T>) return "Vestra.Engine.SceneObject";
  else if constexpr (std::is_base_of_v<platform::engine::Behaviour, T>) return "Vestra.Engine.Behaviour";
  else if constexpr (std::is_base_of_v<platform::engine::Component, T>) return "Vestra.Engine.Component";
  else return "Vestra.Engine.Object";
}
MonoObject* ObjectToScript(platform::script::ScriptDomain& domain, const Core::ObjectRef& value);
Core::ObjectRef ObjectFromScript(platform::script::ScriptDomain& domain, MonoObject* value);
platform::engine::Object* EngineObjectFromScript(platform::script::ScriptDomain& domain, MonoObject* value);
MonoObject* ObjectsToScript(platform::script::ScriptDomain& domain, const std::vector<Core::ObjectRef>& values);
std::vector<Core::ObjectRef> ObjectsFromScript(platform::script::ScriptDomain& domain, MonoObject* array);
MonoObject* EngineObjectsToScript(platform::script::ScriptDomain& domain, const std::vector<platform::engine::Object*>& values);
MonoObject* EngineObjectsByNameToScript(platform::script::ScriptDomain& domain,
                                        const std::map<std::string, platform::engine::Object*>& values);
MonoClass* HelperResultClass(platform::script::ScriptDomain& domain, const char* method, int parameters);
MonoObject* IntsToScript(platform::script::ScriptDomain& domain, const std::vector<std::int32_t>& values);
std::vector<std::int32_t> IntsFromScript(platform::script::ScriptDomain& domain, MonoObject* list);
MonoObject* EventToScript(platform::script::ScriptDomain& domain, const Net::SocketIOEvent& ev);
MonoObject* JsonToScript(platform::script::ScriptDomain& domain, const platform::json::JsonObject& json);
platform::json::JsonObject JsonFromScript(platform::script::ScriptDomain& domain, MonoObject* token);
MonoObject* RequestToScript(platform::script::ScriptDomain& domain, Tessel::AssetRequest& request);
MonoObject* UnhandledToScript(platform::script::ScriptDomain& domain, const UnhandledErrorEvent& ev);
}  // namespace detail

// The requests that scripts hold (Tessel.AssetRequest objects), by id. Released by the managed
// object's finalizer, so locked.
class HeldRequests {
 public:
  static std::int64_t Hold(std::shared_ptr<Tessel::AssetRequest> request);
  static std::shared_ptr<Tessel::AssetRequest> Find(std::int64_t id);
  static void Release(std::int64_t id);
  static size_t Count();
};

}  // namespace Vestra::Helper

namespace platform::script {

template <>
struct ScriptValue<Vestra::Core::ObjectRef> {
  using Raw = MonoObject*;
  static constexpr const char* Name = "object";
  static constexpr bool Opaque = false;
  static MonoClass* Class(ScriptDomain&) { return mono_get_object_class(); }
  static Raw ToScript(ScriptDomain& d, const Vestra::Core::ObjectRef& v) { return Vestra::Helper::detail::ObjectToScript(d, v); }
  static Vestra::Core::ObjectRef FromScript(ScriptDomain& d, Raw v) { return Vestra::Helper::detail::ObjectFromScript(d, v); }
};

template <class T>
  requires std::is_base_of_v<engine::Object, T>
struct ScriptValue<T*> {
  using Raw = MonoObject*;
  static constexpr const char* Name = std::is_base_of_v<engine::SceneObject, T> ? "scene object" : "engine object";
  static constexpr bool Opaque = false;
  static MonoClass* Class(ScriptDomain& d) { return Vestra::Helper::detail::ClassNamed(d, Vestra::Helper::detail::WrapperClassOf<T>()); }
  static Raw ToScript(ScriptDomain& d, T* v) { return Vestra::Core::ManagedApi::Wrap(d, v); }
  static T* FromScript(ScriptDomain& d, Raw v) { return dynamic_cast<T*>(Vestra::Helper::detail::EngineObjectFromScript(d, v)); }
};

template <>
struct ScriptValue<std::vector<Vestra::Core::ObjectRef>> {
  using Raw = MonoObject*;
  static constexpr const char* Name = "object[]";
  static constexpr bool Opaque = false;
  static MonoClass* Class(ScriptDomain&) { return mono_array_class_get(mono_get_object_class(), 1); }
  static Raw ToScript(ScriptDomain& d, const std::vector<Vestra::Core::ObjectRef>& v) { return Vestra::Helper::detail::ObjectsToScript(d, v); }
  static std::vector<Vestra::Core::ObjectRef> FromScript(ScriptDomain& d, Raw v) { return Vestra::Helper::detail::ObjectsFromScript(d, v); }
};

template <>
struct ScriptValue<std::vector<engine::Object*>> {
  using Raw = MonoObject*;
  static constexpr const char* Name = "list of engine objects";
  static constexpr bool Opaque = false;
  static MonoClass* Class(ScriptDomain& d) { return Vestra::Helper::detail::HelperResultClass(d, "Objects", 1); }
  static Raw ToScript(ScriptDomain& d, const std::vector<engine::Object*>& v) { return Vestra::Helper::detail::EngineObjectsToScript(d, v); }
};

template <>
struct ScriptValue<std::map<std::string, engine::Object*>> {
  using Raw = MonoObject*;
  static constexpr const char* Name = "dictionary of string to engine objects";
  static constexpr bool Opaque = false;
  static MonoClass* Class(ScriptDomain& d) { return Vestra::Helper::detail::HelperResultClass(d, "ObjectsByName", 2); }
  static Raw ToScript(ScriptDomain& d, const std::map<std::string, engine::Object*>& v) {
    return Vestra::Helper::detail::EngineObjectsByNameToScript(d, v);
  }
};

template <>
struct ScriptValue<std::vector<std::int32_t>> {
  using Raw = MonoObject*;
  static constexpr const char* Name = "List<int>";
  static constexpr bool Opaque = false;
  static MonoClass* Class(ScriptDomain& d) { return Vestra::Helper::detail::HelperResultClass(d, "Ints", 1); }
  static Raw ToScript(ScriptDomain& d, const std::vector<std::int32_t>& v) { return Vestra::Helper::detail::IntsToScript(d, v); }
  static std::vector<std::int32_t> FromScript(ScriptDomain& d, Raw v) { return Vestra::Helper::detail::IntsFromScript(d, v); }
};

template <>
struct ScriptValue<Vestra::Net::SocketIOEvent> {
  using Raw = MonoObject*;
  static constexpr const char* Name = "socket event";
  static constexpr bool Opaque = false;
  static MonoClass* Class(ScriptDomain& d) { return Vestra::Helper::detail::ClassNamed(d, "Vestra.Net.SocketIOEvent"); }
  static Raw ToScript(ScriptDomain& d, const Vestra::Net::SocketIOEvent& v) { return Vestra::Helper::detail::EventToScript(d, v); }
};

template <>
struct ScriptValue<platform::json::JsonObject> {
  using Raw = MonoObject*;
  static constexpr const char* Name = "JSON data";
  static constexpr bool Opaque = false;
  static MonoClass* Class(ScriptDomain& d) { return Vestra::Helper::detail::ClassNamed(d, "Newtonsoft.Json.Linq.JToken"); }
  static Raw ToScript(ScriptDomain& d, const platform::json::JsonObject& v) { return Vestra::Helper::detail::JsonToScript(d, v); }
  static platform::json::JsonObject FromScript(ScriptDomain& d, Raw v) { return Vestra::Helper::detail::JsonFromScript(d, v); }
};

template <>
struct ScriptValue<Tessel::AssetRequest> {
  using Raw = MonoObject*;
  static constexpr const char* Name = "asset request";
  static constexpr bool Opaque = false;
  static MonoClass* Class(ScriptDomain& d) { return Vestra::Helper::detail::ClassNamed(d, "Tessel.AssetRequest"); }
  static Raw ToScript(ScriptDomain& d, Tessel::AssetRequest& v) { return Vestra::Helper::detail::RequestToScript(d, v); }
};

template <>
struct ScriptValue<Vestra::Helper::UnhandledErrorEvent> {
  using Raw = MonoObject*;
  static constexpr const char* Name = "unhandled-failure event";
  static constexpr bool Opaque = false;
  static MonoClass* Class(ScriptDomain& d) { return Vestra::Helper::detail::ClassNamed(d, "System.UnhandledExceptionEventArgs"); }
  static Raw ToScript(ScriptDomain& d, const Vestra::Helper::UnhandledErrorEvent& v) { return Vestra::Helper::detail::UnhandledToScript(d, v); }
};

template <class Tag>
struct ScriptValue<Vestra::Helper::Opaque<Tag>> {
  using Raw = MonoObject*;
  static constexpr const char* Name = Tag::Name;
  static constexpr bool Opaque = true;
  static MonoClass* Class(ScriptDomain&) { return mono_get_object_class(); }
  static Raw ToScript(ScriptDomain&, const Vestra::Helper::Opaque<Tag>& v) { return v.Get(); }
  static Vestra::Helper::Opaque<Tag> FromScript(ScriptDomain& d, Raw v) {
    return Vestra::Helper::Opaque<Tag>(ScriptObject(v, d.shared_from_this()));
  }
};

}  // namespace platform::script
