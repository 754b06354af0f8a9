// Script bridge benchmarks, under the JIT and then (run again by itself) the interpreter.
//
//   - 1,000,000 native raises of a script handler through a delegate conversion (the
//     observable's change callback of BindableProperty<long>) cost at most 1.5x 1,000,000 calls
//     of a parameterless script method through the host's cached path (bench_script's "cached
//     call"); the same raises through a native observable's Value write are reported;
//   - serialising and reading back 1,000 script objects with ten observable and protected
//     fields through the JSON mapper costs at most 2x the same for objects with plain fields;
//     both rates are reported.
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
#include "vestra/launcher/InternalCalls.h"
#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/io/MemoryStream.h"
#include "vestra/platform/script/DelegateRegistry.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptRuntime.h"
#include "vestra/script_bridge/NativeCallbacks.h"
#include "vestra/script_bridge/ScriptRuntimeLoader.h"

// Times native calls into a loaded script assembly and two JSON round trips inside it, then judges
// two of the ratios. Control runs from main through runtime start-up and Prepare, which fills one
// shared World, to the benchmark bodies, which use its handles without checking them, so Prepare
// has to come before RunBenchmarks. TimeCalls leaves the per-item times in a shared map that main
// prints after the run. The parent process then adds the interpreter pass.
extern char** environ;

using namespace platform::script;

namespace {

constexpr int kCalls = 1'000'000;
// Serves as the count handed to the script, the result expected from each round trip and the
// divisor for time per object.
constexpr int kObjects = 1000;

// Members are destroyed in reverse order, so the cached methods and the handler go before this
// reference to their domain.
struct World {
  std::shared_ptr<ScriptDomain> domain;
  CachedMethod<void()> ping;
  Vestra::Helper::ObservableLongChanged::Callable handler;
  CachedMethod<std::int32_t()> plain, guarded;
};
World& world() {
  static World w;
  return w;
}
std::map<std::string, double>& perCall() {
  static std::map<std::string, double> m;
  return m;
}

// The body makes all `count` calls itself, so one benchmark iteration is a whole batch: 25 ms over
// 1,000,000 calls is stored as 25 ns. Each iteration overwrites the entry, leaving the last
// batch's figure and not a mean.
template <class F>
void TimeCalls(benchmark::State& state, const char* name, int count, F&& body) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    body();
    perCall()[name] = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / count;
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_CachedCall(benchmark::State& state) {
  auto& ping = world().ping;
  TimeCalls(state, "cached", kCalls, [&] {
    for (int i = 0; i < kCalls; ++i) ping();
  });
}

void BM_ConvertedCallback(benchmark::State& state) {
  auto& handler = world().handler;
  TimeCalls(state, "converted", kCalls, [&] {
    for (int i = 0; i < kCalls; ++i) handler(i);
  });
}

void BM_ObservableWrite(benchmark::State& state) {
  Vestra::Core::BindableProperty<std::int64_t> gold(0);
  gold.OnChange += world().handler;
  TimeCalls(state, "observable", kCalls, [&] {
    // Counting from 1 on a property built with 0 means no write repeats the value before it, even
    // when a new batch starts at 1 after 1,000,000.
    for (int i = 1; i <= kCalls; ++i) gold.Value(i);
  });
}

void BM_JsonPlain(benchmark::State& state) {
  TimeCalls(state, "json_plain", kObjects, [&] { benchmark::DoNotOptimize(world().plain()); });
}
void BM_JsonGuarded(benchmark::State& state) {
  TimeCalls(state, "json_guarded", kObjects, [&] { benchmark::DoNotOptimize(world().guarded()); });
}

BENCHMARK(BM_CachedCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertedCallback)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObservableWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonGuarded)->Unit(benchmark::kMillisecond);

void Prepare() {
  World& w = world();
  std::string path = std::string(VESTRA_BENCH_SCRIPTS) + "/DelegateBench.dll";
  w.domain = ScriptDomain::Create();
  platform::io::MemoryStream dll(vestra::bench::ReadFixture(path));
  w.domain->LoadAssembly(dll);
  ScriptRuntimeLoader::InitializeScriptRuntime(w.domain);
  auto program = *w.domain->FindType("HotUpdateScripts.Program");
  w.ping = program.Method("Ping", 0)->Cache<void()>();
  w.handler = ConvertDelegate<Vestra::Helper::ObservableLongChanged>(*w.domain, w.domain->Invoke("HotUpdateScripts.Program", "Handler", nullptr));
  auto json = *w.domain->FindType("HotUpdateScripts.Json");
  // The argument list for the one-parameter script method: a single boxed int32 of 1000.
  std::vector<MonoObject*> n{w.domain->Box(std::int32_t(kObjects))};
  json.Method("Prepare", 1)->Invoke(nullptr, n);
  w.plain = json.Method("RoundTripPlain", 0)->Cache<std::int32_t()>();
  w.guarded = json.Method("RoundTripGuarded", 0)->Cache<std::int32_t()>();
  // Besides checking the counts, this runs the round trips once before timing, so first-call costs
  // fall outside the measurements.
  if (w.plain() != kObjects || w.guarded() != kObjects) {
    std::fprintf(stderr, "the JSON round trip lost objects\n");
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  vestra::bench::EnginePasses passes(argc, argv);  // before the run consumes the benchmark flags
  bool child = passes.Child();
  RuntimeSettings settings = RuntimeSettings::FromEnvironment();
  Vestra::Core::ManagedApi::Prepare(settings);
  ScriptRuntime::Initialize(settings);
  Vestra::Core::RegisterInternalCalls();
  std::string engine = ExecutionEngineName(settings.engine);
  Prepare();
  std::printf("script bridge benchmarks under the %s\n", engine.c_str());

  using namespace vestra::bench;
  // The two benchmark names must match the registered functions, so renaming one means changing it
  // here too.
  Target("bridge 1M native callbacks into a script through a conversion vs cached call (" + engine + ")",
         "BM_ConvertedCallback", "BM_CachedCall", Metric::Time, AtMost, 1.5);
  Target("bridge JSON round trip of 1000 objects, observable+protected vs plain fields (" + engine + ")",
         "BM_JsonGuarded", "BM_JsonPlain", Metric::Time, AtMost, 2.0);
  int status = RunBenchmarks(argc, argv);

  auto& m = perCall();
  // A benchmark filter can leave entries out; testing count first avoids indexing, which would
  // insert a zero and print it.
  for (const char* name : {"cached", "converted", "observable"})
    if (m.count(name)) std::printf("REPORT bridge %s call (%s) %.2f ns/call\n", name, engine.c_str(), m[name]);
  // Time per object is inverted, so 2,000 ns gives 500,000 objects/s; the test above zero protects
  // the division.
  for (const char* name : {"json_plain", "json_guarded"})
    if (m.count(name) && m[name] > 0)
      std::printf("REPORT bridge %s round trip (%s) %.0f objects/s\n", name, engine.c_str(), 1e9 / m[name]);
  // Flushed so that this pass's buffered lines come out before those of the next pass.
  std::fflush(stdout);
  // Only the parent starts the second pass, which stops the child from repeating it; OR-ing keeps
  // a failure from either.
  if (!child) status |= passes.RunInterpreterPass();
  return status;
}
