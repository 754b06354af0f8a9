#include "vestra/launcher/InternalCalls.h"

#include "vestra/bindings/Bindings.h"
#include "vestra/localization/LocalizationBindings.h"
#include "vestra/script_bridge/RegisterAndroidHelper.h"

namespace Vestra::Core {

void RegisterInternalCalls() {
  static bool done = false;
  if (done) return;
  done = true;
  Bindings::Register();
  ::RegisterAndroidHelper::RegisterType();
  RegisterLocalizationCalls();
  RegisterLauncherCalls();
}

}  // namespace Vestra::Core
