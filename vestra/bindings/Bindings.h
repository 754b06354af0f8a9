// The native side of the managed API: every internal call (extern) that managed/*.cs declares,
// as built into Vestra.Engine.dll, bound to the native function that serves it.
//
// One binding file per managed source file: bindings/SceneObjectComponents.cpp binds the externs
// of managed/SceneObjectComponents.cs, bindings/Log.cpp those of managed/Log.cs, and so on. A
// binding converts the managed arguments (ids, strings, type objects, value types), calls the
// native implementation, which stays in its own layer (managed core, script_bridge, binding,
// localization, ...), and converts the result; no C++ exception crosses into managed code.
//
// The launcher's start-up list binds them once per process, after the script runtime started and
// before the first script domain:
//
//   Vestra::Core::RegisterInternalCalls();   // launcher/InternalCalls.h: calls Register() below
//
// The test bindings_test loads the built Vestra.Engine.dll and compares its externs with
// InternalCalls(): an extern without a binding, or a binding that no extern uses, fails it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vestra/script_bridge/Redirections.h"

namespace Vestra::Bindings {

struct InternalCall {
  // The managed method as the runtime names it: "Namespace.Class::Method" ("Outer/Inner" for a
  // nested class, "Class`1" for a generic one).
  std::string name;
  const void* function = nullptr;
  // The binding file, named after the managed source file whose extern it binds:
  // "SceneObjectComponents" (bindings/SceneObjectComponents.cpp, managed/SceneObjectComponents.cs).
  std::string file;
  // The redirection forms that reach the engine through this call (script_bridge/Redirections.h):
  // SceneObject.AddComponent<T>() and AddComponent(Type) for SceneObject::AddComponentNative.
  std::vector<Helper::Redirection> serves;
};

// Every internal call of the managed API, file by file (the same list on every call).
const std::vector<InternalCall>& InternalCalls();

// The redirection forms that the internal calls serve, in row order (stable: a row's forms in
// the order of the list). The script bridge's table of each domain is filled from them.
std::vector<Helper::Redirection> RedirectionForms();

// Binds every internal call with the script runtime, installs the redirection forms
// (Helper::InstallServedForms) and runs the start-up steps of the managed classes (the managed
// classes that stand for native UI elements, assets and the Socket.IO component). Once per
// process; later calls do nothing.
void Register();

// What HotUpdateLoadedHelper.Init (managed/HotUpdateLoadedHelper.cs) runs natively: the
// launcher's hook (launcher/HotUpdateLoadedHelper.h), which sits above this layer and is
// installed by the launcher's start-up list. Unset, the call does nothing.
inline std::function<void()> HotUpdateLoaded;
// What Vestra.Core.Trial.ReportHealthy (managed/Trial.cs) runs natively: the launcher's commit of
// a version on trial (launcher/LauncherTrial.h), installed by RegisterInternalCalls.
inline std::function<void()> ReportHealthy;

}  // namespace Vestra::Bindings
