// The extern of managed/Trial.cs: the game reports healthy; the launcher installs what that does
// (Bindings::ReportHealthy).
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"

namespace Vestra::Bindings::internal {
namespace {

void ReportHealthyNative() {
  if (ReportHealthy) ReportHealthy();
}

}  // namespace

void BindTrial(Binder& bind) { bind("Vestra.Core.Trial::ReportHealthyNative", &ReportHealthyNative); }

}  // namespace Vestra::Bindings::internal
