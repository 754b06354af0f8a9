// The engine API as scripts see it, under the JIT and under the interpreter (the binary runs
// itself again under the interpreter when started without VESTRA_SCRIPT_ENGINE). Targets, under
// each engine, both measured through the managed API from a script loop:
//
//   - GetComponent<ScriptClass>() on an object of 8 components costs at most 2x
//     GetComponent<NativeType>() on a like object (7 script behaviours, then the wanted one);
//   - Instantiate of a prefab of 100 objects carrying 100 script behaviours costs at most 3x the
//     same prefab carrying native behaviours (the clones are destroyed outside the timing; the
//     console's terminal echo is off, its sinks still get the warning line of every copy).
//
// REPORT lines: nanoseconds per lookup, microseconds per clone.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/Ratio.h"
#include "vestra/binding/ClassBind.h"
#include "vestra/launcher/InternalCalls.h"
#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/Scene.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/io/MemoryStream.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptRuntime.h"
#include "vestra/script_bridge/ScriptRuntimeLoader.h"

extern char** environ;

namespace {

using namespace platform::engine;
using platform::script::ScriptDomain;

constexpr int kLookups = 100000;
constexpr int kPrefabObjects = 100;

struct Bench {
  std::shared_ptr<ScriptDomain> domain;
  platform::script::CachedMethod<std::int32_t(std::int32_t)> script, native;
  platform::script::CachedMethod<MonoObject*(MonoObject*)> clone;
  SceneObject *scriptPrefab = nullptr, *nativePrefab = nullptr;
  std::map<std::string, double> perItem;
};
Bench& bench() {
  static Bench b;
  return b;
}

MonoObject* Wrap(Object* o) { return Vestra::Core::ManagedApi::Wrap(*bench().domain, o); }

void Lookup(benchmark::State& state, bool script, const char* key) {
  auto& call = script ? bench().script : bench().native;
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::int32_t found = call(kLookups);
    total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (found != kLookups) state.SkipWithError("a lookup found nothing");
  }
  bench().perItem[key] = total / double(state.iterations()) / kLookups;
  state.SetItemsProcessed(state.iterations() * kLookups);
}
void BM_GetNativeComponent(benchmark::State& state) { Lookup(state, false, "native lookup"); }
void BM_GetScriptComponent(benchmark::State& state) { Lookup(state, true, "script lookup"); }

void Clone(benchmark::State& state, bool script, const char* key) {
  SceneObject* prefab = script ? bench().scriptPrefab : bench().nativePrefab;
  MonoObject* source = Wrap(prefab);
  auto hold = bench().domain->Hold(source);
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    MonoObject* copy = bench().clone(source);
    total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (copy == nullptr) state.SkipWithError("no clone");
    std::vector<SceneObject*> roots = prefab->scene()->rootObjects();
    for (SceneObject* root : roots)
      if (root->name().find("(Clone)") != std::string::npos) DestroyImmediate(root);
    state.ResumeTiming();
  }
  bench().perItem[key] = total / double(state.iterations());
}
void BM_InstantiateNativePrefab(benchmark::State& state) { Clone(state, false, "native clone"); }
void BM_InstantiateScriptPrefab(benchmark::State& state) { Clone(state, true, "script clone"); }

BENCHMARK(BM_GetNativeComponent)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_GetScriptComponent)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_InstantiateNativePrefab)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_InstantiateScriptPrefab)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

SceneObject* Prefab(const char* name, bool script) {
  auto* root = SceneObject::Create(name);
  auto carry = *bench().domain->FindType("HotUpdateScripts.Prefabs")->Method("Carry", 2);
  for (int i = 0; i < kPrefabObjects; ++i) {
    SceneObject* o = i == 0 ? root : SceneObject::Create("part" + std::to_string(i), root);
    MonoObject* args[] = {Wrap(o), bench().domain->Box(script)};
    carry.Invoke(nullptr, args);
  }
  return root;
}

void Prepare() {
  auto settings = platform::script::RuntimeSettings::FromEnvironment();
  Vestra::Core::ManagedApi::Prepare(settings);
  platform::script::ScriptRuntime::Initialize(settings);
  Vestra::Core::RegisterInternalCalls();
  Vestra::Core::ClassBind::RegisterType();
  Bench& b = bench();
  b.domain = ScriptDomain::Create();
  platform::io::MemoryStream dll(vestra::bench::ReadFixture(std::string(VESTRA_BENCH_SCRIPTS) + "/RedirectionsBench.dll"));
  b.domain->LoadAssembly(dll);
  ScriptRuntimeLoader::InitializeScriptRuntime(b.domain);
  Vestra::Core::ManagedApi::CurrentDomain = b.domain;
  Engine::Reset();
  // Every cloned script behaviour writes its warning line to the console; the run measures the
  // framework, not the terminal, so the console's echo on standard output is off (sinks still
  // receive the lines).
  Console::SetEcho(false);
  auto lookups = *b.domain->FindType("HotUpdateScripts.Lookups");
  MonoObject* objects[] = {Wrap(SceneObject::Create("scripted")), Wrap(SceneObject::Create("native"))};
  lookups.Method("Prepare", 2)->Invoke(nullptr, objects);
  b.script = lookups.Method("Script", 1)->Cache<std::int32_t(std::int32_t)>();
  b.native = lookups.Method("Native", 1)->Cache<std::int32_t(std::int32_t)>();
  b.clone = b.domain->FindType("HotUpdateScripts.Prefabs")->Method("Clone", 1)->Cache<MonoObject*(MonoObject*)>();
  b.scriptPrefab = Prefab("scripts", true);
  b.nativePrefab = Prefab("natives", false);
}

}  // namespace

int main(int argc, char** argv) {
  vestra::bench::EnginePasses passes(argc, argv);  // before the run consumes the benchmark flags
  bool child = passes.Child();
  Prepare();
  const bool jit = platform::script::ScriptRuntime::Engine() == platform::script::ExecutionEngine::Jit;
  std::string engine = jit ? "jit" : "interpreter";
  std::printf("redirection benchmarks under the %s\n", engine.c_str());

  using namespace vestra::bench;
  Target("GetComponent<ScriptClass>() vs GetComponent<NativeType>() on 8 components (" + engine + ")",
         "BM_GetScriptComponent/min_time:0.500", "BM_GetNativeComponent/min_time:0.500", Metric::Time, AtMost, 2.0);
  Target("Instantiate of 100 objects with script behaviours vs native behaviours (" + engine + ")",
         "BM_InstantiateScriptPrefab/min_time:0.500", "BM_InstantiateNativePrefab/min_time:0.500", Metric::Time, AtMost, 3.0);
  int status = RunBenchmarks(argc, argv);
  auto& t = bench().perItem;
  for (const char* k : {"script lookup", "native lookup"})
    if (t.count(k)) std::printf("REPORT %s (%s) %.1f ns\n", k, engine.c_str(), t[k]);
  for (const char* k : {"script clone", "native clone"})
    if (t.count(k)) std::printf("REPORT %s of 100 objects (%s) %.1f us\n", k, engine.c_str(), t[k]);
  std::fflush(stdout);
  Engine::Reset();
  if (!child) status |= passes.RunInterpreterPass();
  return status;
}
