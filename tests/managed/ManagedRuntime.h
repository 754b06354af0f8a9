// Starts the script runtime once per test process, with the managed API bound.
#pragma once

#include "vestra/launcher/InternalCalls.h"
#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/script/ScriptRuntime.h"

namespace managed_test {

inline void StartRuntime() {
  static bool started = [] {
    auto settings = platform::script::RuntimeSettings::FromEnvironment();
    Vestra::Core::ManagedApi::Prepare(settings);
    platform::script::ScriptRuntime::Initialize(settings);
    Vestra::Core::RegisterInternalCalls();  // the whole API, as the player binds it
    return true;
  }();
  (void)started;
}

}  // namespace managed_test
