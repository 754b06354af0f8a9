// A reload in one process: the game's scripts v1 running, v2 loaded into a fresh domain, its
// entry points run and v1's domain dropped, against a first load of v2 (a fresh domain, the entry
// points, nothing dropped), in the same run, under both engines (docs/script-host.md, "Reloads").
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/Ratio.h"
#include "vestra/launcher/InternalCalls.h"
#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/io/MemoryStream.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptRuntime.h"

namespace {

using platform::script::ScriptDomain;

std::vector<std::uint8_t>& Version(int n) {
  static std::vector<std::uint8_t> bytes[3];
  return bytes[n - 1];
}

// What the launcher does with an assembly: a new domain, the load, the entry points.
std::shared_ptr<ScriptDomain> Start(int version) {
  auto domain = ScriptDomain::Create();
  auto stream = platform::io::MemoryStream::Over(Version(version));
  domain->LoadAssembly(stream, nullptr, "HotUpdateScripts.dll");
  domain->Invoke("HotUpdateScripts.Program", "SetupGame", nullptr);
  domain->Invoke("HotUpdateScripts.Program", "RunGame", nullptr);
  return domain;
}

// A first load of v2 each iteration; the domains are dropped outside the timing.
void BM_FirstLoad(benchmark::State& state) {
  std::vector<std::shared_ptr<ScriptDomain>> started;
  for (auto _ : state) started.push_back(Start(2));
  started.clear();  // after the timed loop
}

// v1 runs; v2 replaces it: the new domain, its start, and v1's domain dropped.
void BM_ReloadV1ToV2(benchmark::State& state) {
  std::vector<std::shared_ptr<ScriptDomain>> kept;
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<ScriptDomain> running = Start(1);
    state.ResumeTiming();
    std::shared_ptr<ScriptDomain> next = Start(2);
    running.reset();
    state.PauseTiming();
    kept.push_back(std::move(next));
    state.ResumeTiming();
  }
  kept.clear();  // after the timed loop
}

BENCHMARK(BM_FirstLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadV1ToV2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vestra::bench::EnginePasses passes(argc, argv);  // before the run consumes the benchmark flags
  const bool child = passes.Child();
  auto settings = platform::script::RuntimeSettings::FromEnvironment();
  Vestra::Core::ManagedApi::Prepare(settings);
  platform::script::ScriptRuntime::Initialize(settings);
  Vestra::Core::RegisterInternalCalls();
  for (int v = 1; v <= 3; ++v)
    Version(v) = vestra::bench::ReadFixture(std::string(VESTRA_RELOAD_FIXTURES) + "/Versioned" + std::to_string(v) + ".dll");
  platform::engine::ConsoleCapture quiet;  // the entry points' log lines
  const std::string engine = platform::script::ExecutionEngineName(settings.engine);
  std::printf("reload benchmarks under the %s\n", engine.c_str());
  vestra::bench::Target("reload v1 -> v2 vs a first load of v2 (" + engine + ")", "BM_ReloadV1ToV2", "BM_FirstLoad",
                        vestra::bench::Metric::Time, vestra::bench::AtMost, 1.5);
  int status = vestra::bench::RunBenchmarks(argc, argv);
  std::fflush(stdout);
  if (!child) status |= passes.RunInterpreterPass();
  return status;
}
