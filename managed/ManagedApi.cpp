#include "managed/ManagedApi.h"

#include <mono/metadata/object.h>

#include <cstdlib>

#include "platform/engine/Console.h"
#include "platform/script/ScriptDomain.h"
#include "services/Log.h"

namespace Vestra::Core {
namespace {

using platform::script::ToUtf8;

void PrintText(MonoString* text) { Log::Print(ToUtf8(text)); }
void PrintWarningText(MonoString* text) { Log::PrintWarning(ToUtf8(text)); }
void PrintErrorText(MonoString* text) { Log::PrintError(ToUtf8(text)); }

void ConsoleWrite(int level, MonoString* text) {
  using platform::engine::LogLevel;
  LogLevel l = level == 1 ? LogLevel::Warning : level == 2 ? LogLevel::Error : level == 3 ? LogLevel::Exception : LogLevel::Message;
  platform::engine::Console::Write(l, ToUtf8(text));
}

template <class F>
void Bind(const char* name, F* function) {
  platform::script::ScriptRuntime::AddInternalCall(name, reinterpret_cast<const void*>(function));
}

}  // namespace

std::string ManagedApi::AssemblyDir() {
  if (const char* dir = std::getenv("VESTRA_MANAGED_DIR"); dir != nullptr && *dir != '\0') return dir;
  return VESTRA_MANAGED_DIR;
}

std::string ManagedApi::AssemblyPath() { return AssemblyDir() + "/" + AssemblyName + ".dll"; }

void ManagedApi::Prepare(platform::script::RuntimeSettings& settings) {
  settings.assemblyPaths.push_back(AssemblyDir());
}

void ManagedApi::Register() {
  static bool done = false;
  if (done) return;
  done = true;
  Bind("Vestra.Core.Log::PrintText", &PrintText);
  Bind("Vestra.Core.Log::PrintWarningText", &PrintWarningText);
  Bind("Vestra.Core.Log::PrintErrorText", &PrintErrorText);
  Bind("Vestra.Engine.Console::Write", &ConsoleWrite);
}

}  // namespace Vestra::Core
