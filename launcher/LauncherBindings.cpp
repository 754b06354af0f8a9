// Internal calls of the launcher's managed classes: HotUpdateLoadedHelper.Init.
#include "launcher/HotUpdateLoadedHelper.h"
#include "launcher/InitVestra.h"
#include "launcher/InternalCalls.h"
#include "managed/InternalCalls.h"

namespace Vestra::Core {
namespace {

void HotUpdateLoaded() { ::HotUpdateLoadedHelper::Init(InitVestra::Appdomain); }

}  // namespace

void RegisterLauncherCalls() { internal_calls::Bind("HotUpdateLoadedHelper::InitNative", &HotUpdateLoaded); }

}  // namespace Vestra::Core
