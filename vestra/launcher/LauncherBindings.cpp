// Internal calls of the launcher's managed classes: HotUpdateLoadedHelper.Init.
#include "vestra/launcher/HotUpdateLoadedHelper.h"
#include "vestra/launcher/InitVestra.h"
#include "vestra/launcher/InternalCalls.h"
#include "vestra/managed/InternalCalls.h"

namespace Vestra::Core {
namespace {

void HotUpdateLoaded() { ::HotUpdateLoadedHelper::Init(InitVestra::Appdomain); }

}  // namespace

void RegisterLauncherCalls() { internal_calls::Bind("HotUpdateLoadedHelper::InitNative", &HotUpdateLoaded); }

}  // namespace Vestra::Core
