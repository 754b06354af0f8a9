#include "launcher/InternalCalls.h"

#include "binding/BindingCalls.h"
#include "binding/ClassBind.h"
#include "managed/ManagedApi.h"
#include "script_bridge/ScriptBridgeCalls.h"
#include "localization/LocalizationBindings.h"
#include "script_bridge/Bindings.h"

namespace Vestra::Core {

void RegisterInternalCalls() {
  static bool done = false;
  if (done) return;
  done = true;
  ManagedApi::Register();  // engine objects, console, log
  RegisterScriptBridgeCalls();  // adaptors, routines, value types
  RegisterBindingCalls();
  Helper::RegisterScriptBridgeCalls();  // dispatcher, statistics, observables, UI, Socket.IO, assets
  RegisterLocalizationCalls();
  RegisterClassBindCalls();
  RegisterLauncherCalls();
}

}  // namespace Vestra::Core
