// Internal calls of the log as scripts see it: Vestra.Core.Log and the engine console
// Vestra.Engine.Console.
#include "vestra/managed/InternalCalls.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/services/Log.h"

namespace Vestra::Core {
namespace {

using namespace internal_calls;
using platform::script::ToUtf8;

void PrintText(MonoString* text) { Log::Print(ToUtf8(text)); }
void PrintWarningText(MonoString* text) { Log::PrintWarning(ToUtf8(text)); }
void PrintErrorText(MonoString* text) { Log::PrintError(ToUtf8(text)); }

void ConsoleWrite(int level, MonoString* text) {
  using platform::engine::LogLevel;
  // Levels 1, 2 and 3 select Warning, Error and Exception; every other number, 0 and negatives
  // included, falls back to Message, so an unexpected level still gets written.
  LogLevel l = level == 1 ? LogLevel::Warning : level == 2 ? LogLevel::Error : level == 3 ? LogLevel::Exception : LogLevel::Message;
  platform::engine::Console::Write(l, ToUtf8(text));
}

}  // namespace

// Bind casts each function to an untyped pointer, so the compiler cannot check it against the
// managed declaration: change a name or parameter list here and there together.
void ManagedApi::RegisterLogCalls() {
  Bind("Vestra.Core.Log::PrintText", &PrintText);
  Bind("Vestra.Core.Log::PrintWarningText", &PrintWarningText);
  Bind("Vestra.Core.Log::PrintErrorText", &PrintErrorText);
  Bind("Vestra.Engine.Console::Write", &ConsoleWrite);
}

}  // namespace Vestra::Core
