// Script behaviours and the value binders, under the JIT and under the interpreter.
//
// The execution engine is fixed per process: the binary measures the engine it runs with
// (VESTRA_SCRIPT_ENGINE, JIT by default) and, started without that variable, runs itself again
// under the interpreter. Targets (JIT, except where the interpreter is named; the interpreter's
// other ratios are reported):
//
//   - a frame with 10,000 script behaviours whose class has OnUpdate costs at most 1.5x one
//     managed loop calling the same 10,000 methods virtually under the JIT, at most 2x the same
//     loop interpreted under the interpreter;
//   - a frame with 10,000 adaptors whose class has no OnUpdate costs at most 1.2x a frame with
//     10,000 native behaviours without an override;
//   - Tools::GetHotComponent(sceneObject, type) on an object with 8 adaptors costs at most 3x the
//     engine's GetComponent<T> of a native component added after them.
//
// REPORT lines: per call, Quaternion.Euler, eulerAngles and Angle in managed code and through
// their native replacements, and vector addition and normalisation in managed code and through
// an internal call, which is what decides what the binders bind natively (docs/script-bridge.md).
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
#include <tuple>
#include <vector>

#include "vestra/platform/io/MemoryStream.h"
#include "bench/Ratio.h"
#include "vestra/binding/Tools.h"
#include "vestra/launcher/InternalCalls.h"
#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptRuntime.h"
#include "vestra/script_bridge/BehaviourAdapter.h"
#include "vestra/script_bridge/ScriptRuntimeLoader.h"
#include "vestra/script_bridge/ValueTypeBinders.h"

extern char** environ;

namespace {

using namespace platform::engine;
using platform::script::ScriptDomain;
using Vestra::Core::Tools;

constexpr int kBehaviours = 10000;
constexpr int kValueCalls = 100000;

class Still : public Behaviour {};  // no override: leaves the frame loop after its first frame
class Marker : public Component {};

struct Bench {
  std::shared_ptr<ScriptDomain> domain;
  std::string world;  // which world the engine holds now
  SceneObject* eight = nullptr;
  platform::script::CachedMethod<void()> callAll;
  std::map<std::string, double> nsPerIteration;
};
Bench& bench() {
  static Bench b;
  return b;
}

// Mean real time of one iteration of the last run of each benchmark.
template <class F>
void Timed(benchmark::State& state, const char* name, F&& body) {
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  if (state.iterations() > 0) bench().nsPerIteration[name] = ns / double(state.iterations());
}

MonoClass* Class(const char* name) { return bench().domain->FindType(name)->Class(); }

// 100 objects with 100 behaviours each, the way the engine benchmark lays them out.
void World(const std::string& which) {
  Bench& b = bench();
  if (b.world == which) return;
  Engine::Reset();
  b.world = which;
  std::vector<MonoObject*> tickers;
  for (int i = 0; i < kBehaviours / 100; ++i) {
    auto* o = SceneObject::Create("O" + std::to_string(i));
    for (int j = 0; j < 100; ++j) {
      if (which == "native") o->AddComponent<Still>();
      else BehaviourAdapter::AddTo(o, b.domain, Class(which == "movers" ? "HotUpdateScripts.Mover" : "HotUpdateScripts.Idle"));
    }
  }
  if (which == "movers") {
    // The same script objects for the baseline loop.
    MonoArray* all = mono_array_new(b.domain->Handle(), mono_get_object_class(), kBehaviours);
    size_t n = 0;
    for (Component* c : Tools::GetAllBehaviourAdapters())
      mono_array_setref(all, n++, Tools::AsAdaptor(c)->ScriptInstance());
    MonoObject* arg = reinterpret_cast<MonoObject*>(all);
    b.domain->Invoke("HotUpdateScripts.Loops", "Collect", nullptr, {&arg, 1});
  }
  if (which == "eight") {
    b.eight = SceneObject::Create("Eight");
    for (const char* c : {"C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8"})
      BehaviourAdapter::AddTo(b.eight, b.domain, Class((std::string("HotUpdateScripts.") + c).c_str()));
    b.eight->AddComponent<Marker>();
  }
  Engine::RunFrames(3, 0.001);  // starts done; unused callbacks dropped from the loop
}

void Frame() {
  Engine::manualClock()->Advance(0.001);  // below the fixed step: most frames run no fixed step
  Engine::Frame();
  benchmark::ClobberMemory();
}

void BM_ManagedVirtualLoop(benchmark::State& state) {
  World("movers");
  Timed(state, "loop", [] { bench().callAll(); });
  state.SetItemsProcessed(state.iterations() * kBehaviours);
}

void BM_FrameOfScriptBehaviours(benchmark::State& state) {
  World("movers");
  Timed(state, "movers", Frame);
  state.SetItemsProcessed(state.iterations() * kBehaviours);
}

void BM_FrameOfNativeBehavioursWithoutOverride(benchmark::State& state) {
  World("native");
  Timed(state, "native", Frame);
}

void BM_FrameOfAdaptorsWithoutOnUpdate(benchmark::State& state) {
  World("idle");
  Timed(state, "idle", Frame);
}

void BM_EngineGetComponent(benchmark::State& state) {
  World("eight");
  SceneObject* o = bench().eight;
  Timed(state, "get_native", [o] { benchmark::DoNotOptimize(o->GetComponent<Marker>()); });
}

void BM_GetHotComponent(benchmark::State& state) {
  World("eight");
  SceneObject* o = bench().eight;
  platform::script::ScriptType c8 = *bench().domain->FindType("HotUpdateScripts.C8");
  Timed(state, "get_hot", [o, &c8] { benchmark::DoNotOptimize(Tools::GetHotComponent(o, c8)); });
}

// ---- value types ----

// One managed operation in a loop, with its native replacement off or on (operation 0: none).
void BM_Value(benchmark::State& state, const char* method, const char* name, int operation, bool native) {
  UseNativeOperations(*bench().domain, native ? operation : 0, operation);
  auto loop = bench().domain->FindType("HotUpdateScripts.Loops")->Method(method, 1)->Cache<float(int)>();
  Timed(state, name, [&] { benchmark::DoNotOptimize(loop(kValueCalls)); });
  UseNativeOperations(*bench().domain, NativeOperations(), operation);  // what the binders chose
}

void NativeAdd(const void* a, const void* b, void* result) {
  Vector3Binder::Write(Vector3Binder::Read(a) + Vector3Binder::Read(b), result);
}

BENCHMARK(BM_ManagedVirtualLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameOfScriptBehaviours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameOfNativeBehavioursWithoutOverride)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_FrameOfAdaptorsWithoutOnUpdate)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_EngineGetComponent)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_GetHotComponent)->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(BM_Value, EulerManaged, "Euler", "euler_managed", kEuler, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Value, EulerNative, "Euler", "euler_native", kEuler, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Value, EulerAnglesManaged, "EulerAngles", "angles_managed", kEulerAngles, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Value, EulerAnglesNative, "EulerAngles", "angles_native", kEulerAngles, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Value, AngleManaged, "Angle", "angle_managed", kAngle, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Value, AngleNative, "Angle", "angle_native", kAngle, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Value, AddManaged, "Add", "add_managed", 0, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Value, AddNative, "AddNative", "add_native", 0, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Value, NormalizeManaged, "Normalize", "normalize_managed", kNormalize, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Value, NormalizeNative, "Normalize", "normalize_native", kNormalize, true)->Unit(benchmark::kMicrosecond);

void Prepare() {
  auto settings = platform::script::RuntimeSettings::FromEnvironment();
  Vestra::Core::ManagedApi::Prepare(settings);
  platform::script::ScriptRuntime::Initialize(settings);
  Vestra::Core::RegisterInternalCalls();
  platform::script::ScriptRuntime::AddInternalCall("HotUpdateScripts.Loops::NativeAdd", reinterpret_cast<const void*>(&NativeAdd));
  Bench& b = bench();
  b.domain = ScriptDomain::Create();
  platform::io::MemoryStream dll(vestra::bench::ReadFixture(std::string(VESTRA_BENCH_SCRIPTS) + "/BridgeBench.dll"));
  b.domain->LoadAssembly(dll);
  ScriptRuntimeLoader::InitializeScriptRuntime(b.domain);
  Vestra::Core::ManagedApi::CurrentDomain = b.domain;
  b.callAll = b.domain->FindType("HotUpdateScripts.Loops")->Method("CallAll", 0)->Cache<void()>();
}

}  // namespace

int main(int argc, char** argv) {
  vestra::bench::EnginePasses passes(argc, argv);  // before the run consumes the benchmark flags
  bool child = passes.Child();
  Prepare();
  const bool jit = platform::script::ScriptRuntime::Engine() == platform::script::ExecutionEngine::Jit;
  std::string engine = jit ? "jit" : "interpreter";
  std::printf("script bridge benchmarks under the %s\n", engine.c_str());

  using namespace vestra::bench;
  if (jit) {
    Target("frame of 10000 script behaviours vs a managed loop of virtual calls (jit)", "BM_FrameOfScriptBehaviours",
           "BM_ManagedVirtualLoop", Metric::Time, AtMost, 1.5);
    Target("frame of 10000 adaptors without OnUpdate vs native behaviours without override (jit)",
           "BM_FrameOfAdaptorsWithoutOnUpdate", "BM_FrameOfNativeBehavioursWithoutOverride", Metric::Time, AtMost, 1.2);
    Target("GetHotComponent on 8 adaptors vs the engine's GetComponent (jit)", "BM_GetHotComponent",
           "BM_EngineGetComponent", Metric::Time, AtMost, 3.0);
  } else {
    Target("frame of 10000 script behaviours vs a managed loop of virtual calls (interpreter)",
           "BM_FrameOfScriptBehaviours", "BM_ManagedVirtualLoop", Metric::Time, AtMost, 2.0);
  }
  int status = RunBenchmarks(argc, argv);

  auto& t = bench().nsPerIteration;
  auto ratio = [&](const char* subject, const char* baseline) {
    return t.count(subject) && t.count(baseline) && t[baseline] > 0 ? t[subject] / t[baseline] : 0.0;
  };
  if (!jit) {
    for (auto [what, subject, baseline] :
         {std::tuple{"frame of 10000 adaptors without OnUpdate vs native behaviours", "idle", "native"},
          {"GetHotComponent on 8 adaptors vs engine GetComponent", "get_hot", "get_native"}})
      if (double r = ratio(subject, baseline); r > 0)
        std::printf("REPORT script bridge %s (%s) %.2f x\n", what, engine.c_str(), r);
  }
  if (t.count("movers"))
    std::printf("REPORT script bridge per script behaviour in a frame (%s) %.2f ns\n", engine.c_str(), t["movers"] / kBehaviours);
  for (auto [name, managed, native] : {std::tuple{"Quaternion.Euler", "euler_managed", "euler_native"},
                                       {"Quaternion.eulerAngles", "angles_managed", "angles_native"},
                                       {"Quaternion.Angle", "angle_managed", "angle_native"},
                                       {"Vector3 +", "add_managed", "add_native"},
                                       {"Vector3.normalized", "normalize_managed", "normalize_native"}})
    if (t.count(managed) && t.count(native))
      std::printf("REPORT script bridge %s managed %.1f ns, native %.1f ns per call (%s)\n", name, t[managed] / kValueCalls,
                  t[native] / kValueCalls, engine.c_str());
  std::fflush(stdout);
  if (!child) status |= passes.RunInterpreterPass();
  return status;
}
