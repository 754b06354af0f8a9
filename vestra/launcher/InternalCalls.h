// The start-up list of the managed API: every internal call of the managed classes (bindings/),
// bound once per process after the script runtime has started and before the first script
// domain, with the native component types that the managed API's scenes and messages name.
//
//   auto settings = platform::script::RuntimeSettings::FromEnvironment();
//   Vestra::Core::ManagedApi::Prepare(settings);
//   platform::script::ScriptRuntime::Initialize(settings);
//   Vestra::Core::RegisterInternalCalls();
#pragma once

namespace Vestra::Core {

// Binds every internal call of the managed API (Vestra::Bindings::Register, with the launcher's
// HotUpdateLoadedHelper.Init hook) and registers the LocalizedText and RegisterAndroidHelper
// component types. Once; later calls do nothing.
void RegisterInternalCalls();

}  // namespace Vestra::Core
