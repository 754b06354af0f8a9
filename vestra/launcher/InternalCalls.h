// The start-up list of the managed API: every subsystem's internal calls, bound once per process
// after the script runtime has started and before the first script domain.
//
//   auto settings = platform::script::RuntimeSettings::FromEnvironment();
//   Vestra::Core::ManagedApi::Prepare(settings);
//   platform::script::ScriptRuntime::Initialize(settings);
//   Vestra::Core::RegisterInternalCalls();
//
// A subsystem with managed classes adds its registration function here, in layer order.
#pragma once

namespace Vestra::Core {

// Binds every subsystem's internal calls (once; later calls do nothing).
void RegisterInternalCalls();

// The launcher's own (LauncherBindings.cpp).
void RegisterLauncherCalls();

}  // namespace Vestra::Core
