// The native side of the managed API (managed/*.cs, built into Vestra.Engine.dll by mcs).
//
// Scripts compile against Vestra.Engine.dll; every member that reaches the engine or the
// framework is an internal call implemented here. Before the first script domain:
//
//   RuntimeSettings settings = RuntimeSettings::FromEnvironment();
//   Vestra::Core::ManagedApi::Prepare(settings);   // the runtime finds Vestra.Engine.dll
//   platform::script::ScriptRuntime::Initialize(settings);
//   Vestra::Core::ManagedApi::Register();          // binds the internal calls
//
// Surface so far: Vestra.Core.Log (Print, PrintWarning, PrintError), Vestra.Engine.Console
// (Log, LogWarning, LogError, LogException), and the engine objects Vestra.Engine.Object,
// SceneObject, Component and Behaviour (the base of script behaviours), and the launcher's
// HotUpdateLoadedHelper.Init hook.
//
// Managed engine objects stand for native ones by instance id (their "_native" slot, the
// script host's native counterpart). Ids are resolved through Ref handles, so a script that
// keeps an object the engine destroyed sees it as null instead of touching freed memory.
#pragma once

#include <mono/metadata/object.h>

#include <cstdint>
#include <string>

#include "platform/engine/Object.h"
#include "platform/script/ScriptDomain.h"
#include "platform/script/ScriptRuntime.h"

namespace Vestra::Core {

class ManagedApi {
 public:
  static constexpr const char* AssemblyName = "Vestra.Engine";
  // The directory that holds Vestra.Engine.dll.
  static std::string AssemblyDir();
  static std::string AssemblyPath();
  // Adds AssemblyDir() to the directories the runtime searches for referenced assemblies.
  static void Prepare(platform::script::RuntimeSettings& settings);
  // Binds every internal call of the API (once; later calls do nothing).
  static void Register();

  // The native counterpart of a script object of an API class (a script behaviour): the
  // component that carries it. Null clears it (the object then stands for itself).
  static void SetCounterpart(platform::script::ScriptDomain& domain, MonoObject* script,
                             platform::engine::Object* native);
  // The live native counterpart, or null (none set, or destroyed since).
  static platform::engine::Object* CounterpartOf(const platform::script::ScriptDomain& domain, MonoObject* script);
  // A new managed object standing for `native`: a Vestra.Engine.SceneObject, Behaviour,
  // Component or Object after its native class. Null for null.
  static MonoObject* Wrap(platform::script::ScriptDomain& domain, platform::engine::Object* native);

  // The id a managed object uses for `native` (0 for null), and back (null when unknown or
  // destroyed).
  static std::int64_t Remember(platform::engine::Object* native);
  static platform::engine::Object* Resolve(std::int64_t id);
};

}  // namespace Vestra::Core
