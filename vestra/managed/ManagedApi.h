// The core of the managed API (managed/*.cs, built into Vestra.Engine.dll by mcs): object
// identity between managed and native code, the current script domain, the managed objects that
// stand for native ones, and the native operations that script routines wait for.
//
// Scripts compile against Vestra.Engine.dll; every member that reaches the engine or the
// framework is an internal call, bound in bindings/ (one file per managed source file:
// bindings/Log.cpp binds managed/Log.cs). The launcher's start-up list (launcher/InternalCalls.h)
// binds them all once per process:
//
//   RuntimeSettings settings = RuntimeSettings::FromEnvironment();
//   Vestra::Core::ManagedApi::Prepare(settings);   // the runtime finds Vestra.Engine.dll
//   platform::script::ScriptRuntime::Initialize(settings);
//   Vestra::Core::RegisterInternalCalls();         // every internal call of the managed API
//
// Managed engine objects stand for native ones by instance id (their "_native" slot, the
// script host's native counterpart). Ids are resolved through Ref handles, so a script that
// keeps an object the engine destroyed sees it as null instead of touching freed memory.
#pragma once

#include <mono/metadata/object.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vestra/platform/engine/Object.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptRuntime.h"

namespace Vestra::Core {

class ManagedApi {
 public:
  static constexpr const char* AssemblyName = "Vestra.Engine";
  // The directory that holds Vestra.Engine.dll: the one SetAssemblyDir chose, else
  // $VESTRA_MANAGED_DIR, else the installed one found from the program's own place
  // (/proc/self/exe; for <prefix>/bin/vestra that is <prefix>/lib/vestra, wherever the prefix was
  // moved) when it is there, else for a program of the build tree the build tree's
  // (build/managed/bin), else the installed one (missing: MissingText says so). No install path
  // is compiled in. A game that ships the assembly elsewhere sets it before Prepare.
  static std::string AssemblyDir();
  static void SetAssemblyDir(std::string dir);
  static std::string AssemblyPath();
  // "" when AssemblyPath() is a file; otherwise what is missing, where it was looked for and
  // what to do (for the message of a program that needs the assembly).
  static std::string MissingText();
  // Adds AssemblyDir() to the directories the runtime searches for referenced assemblies.
  static void Prepare(platform::script::RuntimeSettings& settings);

  // The script domain of the loaded script assembly, replaced by the launcher at every load
  // (InitVestra::Appdomain names this same handle). Empty before the first load.
  static inline std::shared_ptr<platform::script::ScriptDomain> CurrentDomain;

  // The native counterpart of a script object of an API class (a script behaviour): the
  // component that carries it. Null clears it (the object then stands for itself).
  // A fresh managed object for `native` (Wrap without the reuse).
  static MonoObject* NewWrapper(platform::script::ScriptDomain& domain, platform::engine::Object* native);
  static void SetCounterpart(platform::script::ScriptDomain& domain, MonoObject* script,
                             platform::engine::Object* native);
  // The live native counterpart, or null (none set, or destroyed since).
  static platform::engine::Object* CounterpartOf(const platform::script::ScriptDomain& domain, MonoObject* script);
  // The managed object standing for `native`: a Vestra.Engine.SceneObject, Behaviour,
  // Component or Object after its native class; for a framework component registered under the
  // full name of a managed API class (Vestra.Core.ClassBind), that class. Null for null. While
  // scripts keep it alive, a live native object gets the same managed object on every call.
  static MonoObject* Wrap(platform::script::ScriptDomain& domain, platform::engine::Object* native);
  // Layers above name the managed classes of their own native types (UI elements, assets, the
  // Socket.IO component): a namer answers the managed full name for `native`, or null when the
  // type is not its own. Namers added later are asked first; the engine's classes come last.
  using WrapperNamer = const char* (*)(platform::engine::Object* native);
  static void AddWrapperNamer(WrapperNamer namer);

  // A new managed Vestra.Engine.AsyncOperation (what script routines yield to wait for a native
  // operation) standing for an operation that is done once `isDone` says so; `isDone` is asked
  // on the main thread until it first answers true, and dropped then.
  static MonoObject* NewAsyncOperation(platform::script::ScriptDomain& domain, std::function<bool()> isDone);
  // Whether the operation of a handle is done (an unknown handle is).
  static bool AsyncOperationDone(std::int64_t handle);

  // The id a managed object uses for `native` (0 for null), and back (null when unknown or
  // destroyed).
  static std::int64_t Remember(platform::engine::Object* native);
  static platform::engine::Object* Resolve(std::int64_t id);
};

}  // namespace Vestra::Core
