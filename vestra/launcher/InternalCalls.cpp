/*
 * Fills the binding hooks with the launcher's functions, then binds the managed API's calls and
 * registers two component types, once per process.
 */
#include "vestra/launcher/InternalCalls.h"

#include "vestra/bindings/Bindings.h"
#include "vestra/launcher/HotUpdateLoadedHelper.h"
#include "vestra/launcher/InitVestra.h"
#include "vestra/launcher/LauncherTrial.h"
#include "vestra/localization/LocalizedText.h"
#include "vestra/script_bridge/RegisterAndroidHelper.h"

namespace Vestra::Core {

void RegisterInternalCalls() {
  static bool done = false;
  if (done) return;
  done = true;
  // Appdomain is read when the hook runs, so it passes the domain of the latest load.
  Bindings::HotUpdateLoaded = [] { ::HotUpdateLoadedHelper::Init(InitVestra::Appdomain); };
  Bindings::ReportHealthy = [] { LauncherTrial::ReportHealthy(); };
  Bindings::Register();
  ::RegisterAndroidHelper::RegisterType();
  LocalizedText::RegisterType();
}

}  // namespace Vestra::Core
