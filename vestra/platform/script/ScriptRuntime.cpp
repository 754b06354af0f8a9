#include "vestra/platform/script/ScriptRuntime.h"

#include <mono/jit/jit.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/mono-debug.h>
#include <mono/metadata/object.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "vestra/platform/script/internal/MonoHelpers.h"
#include "vestra/platform/script/ScriptException.h"

namespace platform::script {
namespace {

// Internal calls of the host touch managed objects and call back into the runtime. Registered
// the plain way, the runtime would first switch the thread into its native-blocking state,
// and runtime calls made from inside then abort the process under the interpreter.
void Register(const std::string& name, const void* function) {
  mono_dangerous_add_raw_internal_call(name.c_str(), function);
}

struct State {
  bool initialized = false;
  ExecutionEngine engine = ExecutionEngine::Jit;
  MonoDomain* root = nullptr;
  std::vector<std::pair<std::string, const void*>> pendingCalls;
  std::string assemblyPath;  // the runtime keeps a pointer into it
};

// Never destroyed: the runtime outlives the statics (a domain released at exit asks for the root
// domain, and the runtime keeps a pointer into assemblyPath).
State& state() {
  static auto& s = *new State;
  return s;
}

// The runtime's internal value of its interpreter-only execution mode. The public enum value
// for the interpreter demands ahead-of-time images, and the command-line switch is refused by
// the embedding entry point in this runtime version.
constexpr int kInterpreterOnlyMode = 1000;

}  // namespace

const char* ExecutionEngineName(ExecutionEngine engine) {
  return engine == ExecutionEngine::Interpreter ? "interpreter" : "jit";
}

std::optional<ExecutionEngine> ParseExecutionEngine(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (lower == "jit") return ExecutionEngine::Jit;
  if (lower == "interpreter" || lower == "interp") return ExecutionEngine::Interpreter;
  return std::nullopt;
}

RuntimeSettings RuntimeSettings::FromEnvironment() {
  RuntimeSettings settings;
  if (const char* value = std::getenv("VESTRA_SCRIPT_ENGINE"); value != nullptr && *value != '\0') {
    auto engine = ParseExecutionEngine(value);
    if (!engine)
      throw std::invalid_argument(std::string("VESTRA_SCRIPT_ENGINE: unknown execution engine \"") + value +
                                  "\"; use \"jit\" or \"interpreter\"");
    settings.engine = *engine;
  }
  return settings;
}

void ScriptRuntime::Initialize(const RuntimeSettings& settings) {
  State& s = state();
  if (s.initialized) {
    if (settings.engine != s.engine)
      throw std::logic_error(std::string("the script runtime already runs with the ") + ExecutionEngineName(s.engine) +
                             " engine; the engine is chosen once per process, before the first script domain");
    return;
  }
  if (!settings.libraryDir.empty() || !settings.configDir.empty())
    mono_set_dirs(settings.libraryDir.empty() ? nullptr : settings.libraryDir.c_str(),
                  settings.configDir.empty() ? nullptr : settings.configDir.c_str());
  if (!settings.assemblyPaths.empty()) {
    for (const std::string& dir : settings.assemblyPaths) {
      if (!s.assemblyPath.empty()) s.assemblyPath += ':';
      s.assemblyPath += dir;
    }
    mono_set_assemblies_path(s.assemblyPath.c_str());
  }
  if (settings.engine == ExecutionEngine::Interpreter) mono_jit_set_aot_mode(MonoAotMode(kInterpreterOnlyMode));
  // Threads are suspended for collections by signals (docs/script-host.md, "Thread suspension"),
  // unless the environment names a mode; the runtime reads the variable when it starts.
  setenv("MONO_THREADS_SUSPEND", "preemptive", 0);
  if (settings.debugSymbols) mono_debug_init(MONO_DEBUG_FORMAT_MONO);
  mono_config_parse(nullptr);
  s.root = mono_jit_init_version("Vestra", "v4.0.30319");
  if (s.root == nullptr) throw std::runtime_error("the script runtime failed to start (is the Mono runtime installed?)");
  s.engine = settings.engine;
  s.initialized = true;
  for (auto& [name, fn] : s.pendingCalls) Register(name, fn);
}

bool ScriptRuntime::IsInitialized() { return state().initialized; }
ExecutionEngine ScriptRuntime::Engine() { return state().engine; }
MonoDomain* ScriptRuntime::RootDomain() { return state().root; }

void ScriptRuntime::AddInternalCall(std::string name, const void* function) {
  State& s = state();
  // Names stay alive for the process: the runtime may keep the pointer it is given.
  s.pendingCalls.emplace_back(std::move(name), function);
  if (s.initialized) Register(s.pendingCalls.back().first, function);
}

std::string ScriptRuntime::CurrentStackTrace() {
  if (!state().initialized) return {};
  MonoClass* klass = mono_class_from_name(mono_get_corlib(), "System.Diagnostics", "StackTrace");
  MonoMethod* ctor = klass ? mono_class_get_method_from_name(klass, ".ctor", 1) : nullptr;
  if (ctor == nullptr) return {};
  MonoObject* trace = mono_object_new(mono_domain_get(), klass);
  MonoBoolean withFiles = 1;
  void* args[] = {&withFiles};
  MonoObject* failure = nullptr;
  mono_runtime_invoke(ctor, trace, args, &failure);
  detail::ThrowIfManaged(failure);
  MonoString* text = mono_object_to_string(trace, &failure);
  detail::ThrowIfManaged(failure);
  return detail::Utf8(text);
}

}  // namespace platform::script
