// The externs of managed/Log.cs: Vestra.Core.Log's lines, with the framework's prefixes
// (services/Log.h).
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"
#include "vestra/services/Log.h"

namespace Vestra::Bindings::internal {
namespace {

using Core::Log;
using platform::script::ToUtf8;

void PrintText(MonoString* text) { Log::Print(ToUtf8(text)); }
void PrintWarningText(MonoString* text) { Log::PrintWarning(ToUtf8(text)); }
void PrintErrorText(MonoString* text) { Log::PrintError(ToUtf8(text)); }

}  // namespace

void BindLog(Binder& bind) {
  // The one-object forms only: the parameterless ones carry no trace and are no redirection.
  bind("Vestra.Core.Log::PrintText", &PrintText).Serves({10, "framework log", "Vestra.Core.Log", "Print", 0, {"System.Object"}});
  bind("Vestra.Core.Log::PrintWarningText", &PrintWarningText)
      .Serves({10, "framework log", "Vestra.Core.Log", "PrintWarning", 0, {"System.Object"}});
  bind("Vestra.Core.Log::PrintErrorText", &PrintErrorText)
      .Serves({10, "framework log", "Vestra.Core.Log", "PrintError", 0, {"System.Object"}});
}

}  // namespace Vestra::Bindings::internal
