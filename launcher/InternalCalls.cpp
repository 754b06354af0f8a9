#include "launcher/InternalCalls.h"

#include "managed/ManagedApi.h"

namespace Vestra::Core {

void RegisterInternalCalls() {
  static bool done = false;
  if (done) return;
  done = true;
  ManagedApi::Register();  // engine objects, console, log
  RegisterLauncherCalls();
}

}  // namespace Vestra::Core
