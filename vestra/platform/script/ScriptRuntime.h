// The embedded .NET runtime: initialised once per process, never shut down before exit.
//
// The execution engine is chosen once, before initialisation, and holds for the whole process:
// the JIT (the default) or the interpreter (for targets that may not generate code). The player
// takes it from its settings; tests take it from VESTRA_SCRIPT_ENGINE ("jit" / "interpreter").
//
//   RuntimeSettings settings = RuntimeSettings::FromEnvironment();
//   settings.assemblyPaths.push_back(dirOfTheManagedApi);
//   ScriptRuntime::Initialize(settings);              // later calls must agree or they throw
//   ScriptRuntime::AddInternalCall("Vestra.Core.Log::Print", &PrintIcall);
//
// Everything runs on the thread that initialised the runtime (the engine's main thread).
#pragma once

#include <mono/metadata/appdomain.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::script {

enum class ExecutionEngine { Jit, Interpreter };

// "jit" / "interpreter".
const char* ExecutionEngineName(ExecutionEngine engine);
// Accepts "jit", "interpreter" and "interp", in any letter case; nullopt otherwise.
std::optional<ExecutionEngine> ParseExecutionEngine(std::string_view text);

struct RuntimeSettings {
  ExecutionEngine engine = ExecutionEngine::Jit;
  // Keep the debug-symbol reader on, so traces of assemblies loaded with symbols carry file
  // and line numbers. It has to be decided before initialisation.
  bool debugSymbols = true;
  // Directories searched for assemblies that a script assembly references (the managed API),
  // before the runtime's own directories.
  std::vector<std::string> assemblyPaths;
  // The runtime's library and configuration directories; empty means the installed defaults.
  std::string libraryDir, configDir;

  // Defaults, with the engine taken from VESTRA_SCRIPT_ENGINE when it is set. An unknown value
  // throws std::invalid_argument naming the accepted ones.
  static RuntimeSettings FromEnvironment();
};

class ScriptRuntime {
 public:
  // Initialises the runtime with `settings` the first time; afterwards only checks that the
  // engine asked for is the one running (std::logic_error when it is not: the engine cannot
  // change inside a process).
  static void Initialize(const RuntimeSettings& settings = {});
  static bool IsInitialized();
  // The engine of this process; the default until Initialize runs.
  static ExecutionEngine Engine();
  static MonoDomain* RootDomain();

  // Binds the managed method declared as an internal call ("Namespace.Class::Method") to a C++
  // function. May be called before or after Initialize; a later binding of the same name wins
  // only if made before the managed method is first called.
  static void AddInternalCall(std::string name, const void* function);

  // The managed call stack of the current thread as text, innermost frame first, one
  // "  at ..." line per frame (file and line when symbols are loaded). Empty outside managed
  // code.
  static std::string CurrentStackTrace();
};

}  // namespace platform::script
