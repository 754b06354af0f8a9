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
// Surface so far: Vestra.Core.Log (Print, PrintWarning, PrintError) and Vestra.Engine.Console
// (Log, LogWarning, LogError, LogException).
#pragma once

#include <string>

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
};

}  // namespace Vestra::Core
