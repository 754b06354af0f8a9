// The extern of managed/HotUpdateLoadedHelper.cs: the hook the game's scripts call after their
// entry point, which the launcher installs (Bindings::HotUpdateLoaded).
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"

namespace Vestra::Bindings::internal {
namespace {

void InitNative() {
  if (HotUpdateLoaded) HotUpdateLoaded();
}

}  // namespace

void BindHotUpdateLoadedHelper(Binder& bind) { bind("HotUpdateLoadedHelper::InitNative", &InitNative); }

}  // namespace Vestra::Bindings::internal
