// Class binding, under the JIT and under the interpreter.
//
// The execution engine is fixed per process: the binary measures the engine it runs with
// (VESTRA_SCRIPT_ENGINE, JIT by default) and, started without that variable, runs itself again
// under the interpreter. Target, under each engine:
//
//   - a binding pass over 10,000 declarations with 4 field values each (a number, a text, a
//     scene object by path, a component) costs at most 3x a managed loop that creates the same
//     script objects and sets the same members through reflection (the scene object found by
//     path and the component looked up through the managed API there too).
//
// REPORT lines: microseconds per declaration of the pass and of the loop.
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
#include "vestra/binding/ClassBindMgr.h"
#include "vestra/launcher/InternalCalls.h"
#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneManager.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/io/MemoryStream.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptRuntime.h"
#include "vestra/script_bridge/BehaviourAdapter.h"
#include "vestra/script_bridge/ScriptRuntimeLoader.h"

extern char** environ;

namespace {

using namespace platform::engine;
using platform::script::ScriptDomain;
using Vestra::Core::ClassBind;
using Vestra::Core::ClassBindMgr;
using Vestra::Core::ClassData;
using Vestra::Core::ClassField;

constexpr int kDeclarations = 10000;

struct Bench {
  std::shared_ptr<ScriptDomain> domain;
  platform::script::CachedMethod<void()> baseline;
  platform::script::CachedMethod<MonoBoolean()> baselineCheck;
  std::map<std::string, double> usPerIteration;
};
Bench& bench() {
  static Bench b;
  return b;
}

std::shared_ptr<ClassField> Field(ClassField::FieldType type, const char* name, std::string value) {
  auto f = std::make_shared<ClassField>();
  f->fieldType = type;
  f->fieldName = name;
  f->value = std::move(value);
  return f;
}

// The scene: "Targets" with 100 children, "Anchor" carrying a Marker script behaviour, then one
// object per declaration (with its ClassBind when `declare`).
std::vector<ClassBind*> World(bool declare) {
  Engine::Reset();
  ClassBindMgr::ResetState();
  ClassBindMgr::LoadedScenes = {SceneManager::ActiveScene()};
  auto* targets = SceneObject::Create("Targets");
  for (int i = 0; i < 100; ++i) SceneObject::Create("T" + std::to_string(i), targets);
  auto* anchor = SceneObject::Create("Anchor");
  BehaviourAdapter::AddTo(anchor, bench().domain, bench().domain->FindType("HotUpdateScripts.Marker")->Class());
  std::vector<ClassBind*> cbs;
  cbs.reserve(kDeclarations);
  using FieldType = ClassField::FieldType;
  for (int i = 0; i < kDeclarations; ++i) {
    auto* o = SceneObject::Create("U" + std::to_string(i));
    if (!declare) continue;
    auto* cb = o->AddComponent<ClassBind>();
    auto d = std::make_shared<ClassData>();
    d->className = "Unit";
    d->fields.Add(Field(FieldType::Number, "number", std::to_string(i)));
    d->fields.Add(Field(FieldType::String, "text", "unit " + std::to_string(i)));
    d->fields.Add(Field(FieldType::SceneObject, "target", "Targets/T" + std::to_string(i % 100)));
    d->fields.Add(Field(FieldType::Component, "marker", "Anchor"));
    cb->scriptsToBind = {d};
    cbs.push_back(cb);
  }
  return cbs;
}

void Check(bool ok, benchmark::State& state, const char* what) {
  if (!ok) state.SkipWithError(what);
}

void BM_ManagedReflectionLoop(benchmark::State& state) {
  World(false);
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    bench().baseline();
    total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  }
  Check(bench().baselineCheck() != 0, state, "the loop left members unset");
  bench().usPerIteration["loop"] = total / double(state.iterations());
  state.SetItemsProcessed(state.iterations() * kDeclarations);
}

void BM_BindingPass(benchmark::State& state) {
  double total = 0;
  bool checked = false;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<ClassBind*> cbs = World(true);
    std::vector<std::shared_ptr<ClassData>> decls;
    for (ClassBind* cb : cbs) decls.push_back(cb->scriptsToBind[0]);
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    ClassBindMgr::DoBind(cbs);
    total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (!checked) {
      checked = true;
      for (const auto& d : decls)
        if (!d->Added || !d->BoundData || !d->Activated) {
          state.SkipWithError("a declaration was not bound");
          break;
        }
    }
    state.ResumeTiming();
  }
  bench().usPerIteration["pass"] = total / double(state.iterations());
  state.SetItemsProcessed(state.iterations() * kDeclarations);
}

BENCHMARK(BM_ManagedReflectionLoop)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BindingPass)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void Prepare() {
  auto settings = platform::script::RuntimeSettings::FromEnvironment();
  Vestra::Core::ManagedApi::Prepare(settings);
  platform::script::ScriptRuntime::Initialize(settings);
  Vestra::Core::RegisterInternalCalls();
  ClassBind::RegisterType();
  Bench& b = bench();
  b.domain = ScriptDomain::Create();
  platform::io::MemoryStream dll(vestra::bench::ReadFixture(std::string(VESTRA_BENCH_SCRIPTS) + "/BindingBench.dll"));
  b.domain->LoadAssembly(dll);
  ScriptRuntimeLoader::InitializeScriptRuntime(b.domain);
  Vestra::Core::ManagedApi::CurrentDomain = b.domain;
  auto baseline = *b.domain->FindType("HotUpdateScripts.Baseline");
  MonoObject* count = b.domain->Box(std::int32_t(kDeclarations));
  baseline.Method("Prepare", 1)->Invoke(nullptr, {&count, 1});
  b.baseline = baseline.Method("Run", 0)->Cache<void()>();
  b.baselineCheck = baseline.Method("Check", 0)->Cache<MonoBoolean()>();
}

}  // namespace

int main(int argc, char** argv) {
  vestra::bench::EnginePasses passes(argc, argv);  // before the run consumes the benchmark flags
  bool child = passes.Child();
  Prepare();
  const bool jit = platform::script::ScriptRuntime::Engine() == platform::script::ExecutionEngine::Jit;
  std::string engine = jit ? "jit" : "interpreter";
  std::printf("class binding benchmarks under the %s\n", engine.c_str());

  using namespace vestra::bench;
  Target("binding pass over 10000 declarations of 4 values vs a managed reflection loop (" + engine + ")",
         "BM_BindingPass/min_time:1.000", "BM_ManagedReflectionLoop/min_time:1.000", Metric::Time, AtMost, 3.0);
  int status = RunBenchmarks(argc, argv);
  auto& t = bench().usPerIteration;
  for (auto [key, what] : {std::pair{"pass", "binding pass"}, std::pair{"loop", "managed reflection loop"}})
    if (t.count(key))
      std::printf("REPORT class binding %s per declaration (%s) %.2f us\n", what, engine.c_str(), t[key] / kDeclarations);
  std::fflush(stdout);
  Engine::Reset();
  ClassBindMgr::ResetState();
  if (!child) status |= passes.RunInterpreterPass();
  return status;
}
