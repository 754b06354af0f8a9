#include "launcher/InternalCalls.h"

#include "binding/BindingCalls.h"
#include "binding/ClassBind.h"
#include "managed/ManagedApi.h"
#include "script_bridge/ScriptBridgeCalls.h"

namespace Vestra::Core {

void RegisterInternalCalls() {
  static bool done = false;
  if (done) return;
  done = true;
  ManagedApi::Register();  // engine objects, console, log
  RegisterScriptBridgeCalls();
  RegisterBindingCalls();
  RegisterClassBindCalls();
  RegisterLauncherCalls();
}

}  // namespace Vestra::Core
