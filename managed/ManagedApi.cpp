#include "managed/ManagedApi.h"

#include <mono/metadata/object.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>

#include "launcher/HotUpdateLoadedHelper.h"
#include "launcher/InitVestra.h"
#include "platform/engine/Component.h"
#include "platform/engine/Console.h"
#include "platform/engine/SceneObject.h"
#include "platform/script/ScriptDomain.h"
#include "services/Log.h"

namespace Vestra::Core {
namespace {

using platform::engine::Behaviour;
using platform::engine::Component;
using platform::engine::Object;
using platform::engine::Ref;
using platform::engine::SceneObject;
using platform::script::ToUtf8;

// Ids handed to managed code, with a weak handle each. Entries of destroyed objects are
// dropped when looked up, and swept whenever the table has doubled since the last sweep.
struct Known {
  std::unordered_map<std::int64_t, Ref<Object>> refs;
  size_t sweepAt = 1024;
};
Known& known() {
  static Known k;
  return k;
}

MonoString* NewString(const std::string& text) {
  return mono_string_new_len(mono_domain_get(), text.data(), unsigned(text.size()));
}

template <class T>
T* As(std::int64_t id) {
  return dynamic_cast<T*>(ManagedApi::Resolve(id));
}

MonoBoolean IsAlive(std::int64_t id) { return ManagedApi::Resolve(id) != nullptr; }
MonoString* GetName(std::int64_t id) {
  Object* o = ManagedApi::Resolve(id);
  return NewString(o ? o->name() : std::string());
}
void SetName(std::int64_t id, MonoString* name) {
  if (Object* o = ManagedApi::Resolve(id)) o->SetName(ToUtf8(name));
}
MonoString* ToText(std::int64_t id) {
  Object* o = ManagedApi::Resolve(id);
  return NewString(o ? o->ToString() : "null");
}

MonoBoolean GetActiveSelf(std::int64_t id) {
  auto* o = As<SceneObject>(id);
  return o && o->activeSelf();
}
MonoBoolean GetActiveInHierarchy(std::int64_t id) {
  auto* o = As<SceneObject>(id);
  return o && o->activeInHierarchy();
}
void SetActiveFlag(std::int64_t id, MonoBoolean active) {
  if (auto* o = As<SceneObject>(id)) o->SetActive(active != 0);
}
std::int64_t GetParent(std::int64_t id) {
  auto* o = As<SceneObject>(id);
  return o ? ManagedApi::Remember(o->parent()) : 0;
}
std::int64_t FindPath(std::int64_t id, MonoString* path) {
  auto* o = As<SceneObject>(id);
  return o ? ManagedApi::Remember(o->Find(ToUtf8(path))) : 0;
}

std::int64_t GetSceneObject(std::int64_t id) {
  auto* c = As<Component>(id);
  return c ? ManagedApi::Remember(c->sceneObject()) : 0;
}
MonoBoolean GetEnabled(std::int64_t id) {
  auto* b = As<Behaviour>(id);
  return b && b->enabled();
}
void SetEnabled(std::int64_t id, MonoBoolean enabled) {
  if (auto* b = As<Behaviour>(id)) b->SetEnabled(enabled != 0);
}
MonoBoolean GetActiveAndEnabled(std::int64_t id) {
  auto* b = As<Behaviour>(id);
  return b && b->isActiveAndEnabled();
}

void PrintText(MonoString* text) { Log::Print(ToUtf8(text)); }
void PrintWarningText(MonoString* text) { Log::PrintWarning(ToUtf8(text)); }
void PrintErrorText(MonoString* text) { Log::PrintError(ToUtf8(text)); }

void ConsoleWrite(int level, MonoString* text) {
  using platform::engine::LogLevel;
  LogLevel l = level == 1 ? LogLevel::Warning : level == 2 ? LogLevel::Error : level == 3 ? LogLevel::Exception : LogLevel::Message;
  platform::engine::Console::Write(l, ToUtf8(text));
}

void HotUpdateLoaded() { ::HotUpdateLoadedHelper::Init(InitVestra::Appdomain); }

template <class F>
void Bind(const char* name, F* function) {
  platform::script::ScriptRuntime::AddInternalCall(name, reinterpret_cast<const void*>(function));
}

}  // namespace

std::string ManagedApi::AssemblyDir() {
  if (const char* dir = std::getenv("VESTRA_MANAGED_DIR"); dir != nullptr && *dir != '\0') return dir;
  return VESTRA_MANAGED_DIR;
}

std::string ManagedApi::AssemblyPath() { return AssemblyDir() + "/" + AssemblyName + ".dll"; }

void ManagedApi::Prepare(platform::script::RuntimeSettings& settings) {
  settings.assemblyPaths.push_back(AssemblyDir());
}

void ManagedApi::Register() {
  static bool done = false;
  if (done) return;
  done = true;
  Bind("Vestra.Core.Log::PrintText", &PrintText);
  Bind("Vestra.Core.Log::PrintWarningText", &PrintWarningText);
  Bind("Vestra.Core.Log::PrintErrorText", &PrintErrorText);
  Bind("Vestra.Engine.Console::Write", &ConsoleWrite);
  Bind("Vestra.Engine.Object::IsAlive", &IsAlive);
  Bind("Vestra.Engine.Object::GetName", &GetName);
  Bind("Vestra.Engine.Object::SetName", &SetName);
  Bind("Vestra.Engine.Object::ToText", &ToText);
  Bind("Vestra.Engine.SceneObject::GetActiveSelf", &GetActiveSelf);
  Bind("Vestra.Engine.SceneObject::GetActiveInHierarchy", &GetActiveInHierarchy);
  Bind("Vestra.Engine.SceneObject::SetActiveFlag", &SetActiveFlag);
  Bind("Vestra.Engine.SceneObject::GetParent", &GetParent);
  Bind("Vestra.Engine.SceneObject::FindPath", &FindPath);
  Bind("Vestra.Engine.Component::GetSceneObject", &GetSceneObject);
  Bind("Vestra.Engine.Behaviour::GetEnabled", &GetEnabled);
  Bind("Vestra.Engine.Behaviour::SetEnabled", &SetEnabled);
  Bind("Vestra.Engine.Behaviour::GetActiveAndEnabled", &GetActiveAndEnabled);
  Bind("HotUpdateLoadedHelper::InitNative", &HotUpdateLoaded);
}

std::int64_t ManagedApi::Remember(Object* native) {
  if (native == nullptr || !native->IsAlive()) return 0;
  Known& k = known();
  std::int64_t id = native->instanceId();
  k.refs.try_emplace(id, Ref<Object>(native));
  if (k.refs.size() >= k.sweepAt) {
    std::erase_if(k.refs, [](const auto& entry) { return !entry.second; });
    k.sweepAt = std::max<size_t>(1024, 2 * k.refs.size());
  }
  return id;
}

Object* ManagedApi::Resolve(std::int64_t id) {
  if (id == 0) return nullptr;
  Known& k = known();
  auto it = k.refs.find(id);
  if (it == k.refs.end()) return nullptr;
  Object* o = it->second.Get();
  if (o == nullptr) k.refs.erase(it);
  return o;
}

void ManagedApi::SetCounterpart(platform::script::ScriptDomain& domain, MonoObject* script, Object* native) {
  domain.SetNativeCounterpart(script, reinterpret_cast<void*>(static_cast<std::intptr_t>(Remember(native))));
}

Object* ManagedApi::CounterpartOf(const platform::script::ScriptDomain& domain, MonoObject* script) {
  return Resolve(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(domain.NativeCounterpart(script))));
}

MonoObject* ManagedApi::Wrap(platform::script::ScriptDomain& domain, Object* native) {
  if (native == nullptr) return nullptr;
  const char* name = dynamic_cast<SceneObject*>(native)  ? "Vestra.Engine.SceneObject"
                     : dynamic_cast<Behaviour*>(native)  ? "Vestra.Engine.Behaviour"
                     : dynamic_cast<Component*>(native)  ? "Vestra.Engine.Component"
                                                         : "Vestra.Engine.Object";
  auto type = domain.FindType(name);
  if (!type)
    throw std::logic_error(std::string("the script domain does not know ") + name +
                           ": load a script assembly that references " + AssemblyName + " first");
  MonoObject* wrapper = type->CreateUninitialized();
  SetCounterpart(domain, wrapper, native);
  return wrapper;
}

}  // namespace Vestra::Core
