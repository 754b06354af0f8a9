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
  bind("Vestra.Core.Log::PrintText", &PrintText);
  bind("Vestra.Core.Log::PrintWarningText", &PrintWarningText);
  bind("Vestra.Core.Log::PrintErrorText", &PrintErrorText);
}

}  // namespace Vestra::Bindings::internal
