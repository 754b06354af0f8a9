// The extern of managed/Console.cs: Vestra.Engine.Console's lines, as the engine console has them.
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"
#include "vestra/platform/engine/Console.h"

namespace Vestra::Bindings::internal {
namespace {

// level: 0 message, 1 warning, 2 error, 3 exception.
void Write(int level, MonoString* text) {
  using platform::engine::LogLevel;
  LogLevel l = level == 1 ? LogLevel::Warning : level == 2 ? LogLevel::Error : level == 3 ? LogLevel::Exception : LogLevel::Message;
  platform::engine::Console::Write(l, platform::script::ToUtf8(text));
}

}  // namespace

void BindConsole(Binder& bind) {
  auto write = bind("Vestra.Engine.Console::Write", &Write);
  for (const char* m : {"Log", "LogWarning", "LogError"}) write.Serves({9, "console log", "Vestra.Engine.Console", m, 0, {"System.Object"}});
}

}  // namespace Vestra::Bindings::internal
