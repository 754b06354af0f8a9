#include "vestra/launcher/InternalCalls.h"

#include "vestra/binding/BindingCalls.h"
#include "vestra/binding/ClassBind.h"
#include "vestra/bindings/Bindings.h"
#include "vestra/localization/LocalizationBindings.h"
#include "vestra/script_bridge/Bindings.h"

namespace Vestra::Core {

void RegisterInternalCalls() {
  static bool done = false;
  if (done) return;
  done = true;
  Bindings::Register();
  RegisterBindingCalls();
  Helper::RegisterScriptBridgeCalls();  // dispatcher, statistics, observables, UI, Socket.IO, assets
  RegisterLocalizationCalls();
  RegisterClassBindCalls();
  RegisterLauncherCalls();
}

}  // namespace Vestra::Core
