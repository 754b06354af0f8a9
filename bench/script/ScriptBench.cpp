// Script host benchmarks, under the JIT and under the interpreter.
//
// The execution engine is fixed per process, so the binary measures the engine it runs with
// (VESTRA_SCRIPT_ENGINE, JIT by default) and, when started without that variable, then runs
// itself again under the interpreter. Targets:
//
//   - loading a 2 MiB assembly through a stream, read by the host in chunks, costs at most
//     1.5x opening the same plain bytes with mono_image_open_from_data;
//   - 1,000,000 calls of a parameterless script method through the host's cached path cost at
//     most 1.5x the same calls through an unmanaged thunk called directly.
//
// REPORT lines put the per-call costs beside 1,000,000 virtual calls made inside managed code.
// The decrypting stream of the launcher plugs into the same load path; its own benchmark
// (decrypting vs plain) belongs with it.
#include <benchmark/benchmark.h>
#include <mono/jit/jit.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/image.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/Ratio.h"
#include "vestra/platform/io/MemoryStream.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptImage.h"
#include "vestra/platform/script/ScriptRuntime.h"

extern char** environ;

using namespace platform::script;
using platform::io::MemoryStream;

namespace {

constexpr int kCalls = 1'000'000;

struct World {
  std::vector<std::uint8_t> large;
  std::shared_ptr<ScriptDomain> domain;
  MonoMethod* ping = nullptr;
  CachedMethod<void()> cachedPing;
  CachedMethod<std::int64_t(int)> virtualLoop;
};

World& world() {
  static World w;
  return w;
}

// Per-call nanoseconds of the last run of each call benchmark.
std::map<std::string, double>& perCall() {
  static std::map<std::string, double> m;
  return m;
}

template <class F>
void TimeCalls(benchmark::State& state, const char* name, F&& body) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    body();
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    perCall()[name] = ns / kCalls;
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_LoadPlainBytes(benchmark::State& state) {
  auto& bytes = world().large;
  for (auto _ : state) {
    MonoImageOpenStatus status;
    MonoImage* image = mono_image_open_from_data(reinterpret_cast<char*>(bytes.data()), std::uint32_t(bytes.size()), true, &status);
    if (image == nullptr) state.SkipWithError("the large assembly did not open");
    mono_image_close(image);
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(bytes.size()));
}

void BM_LoadThroughStream(benchmark::State& state) {
  auto& bytes = world().large;
  for (auto _ : state) {
    MemoryStream stream = MemoryStream::Over(bytes);
    ScriptImage image = ScriptImage::Read(stream, "Large.dll");
    benchmark::DoNotOptimize(image.Handle());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(bytes.size()));
}

// Mean real time of one iteration of the benchmarks that are reported, not targeted.
std::map<std::string, std::pair<double, std::int64_t>>& iterationTimes() {
  static std::map<std::string, std::pair<double, std::int64_t>> m;
  return m;
}
struct IterationTimer {
  explicit IterationTimer(const char* name) : name(name), start(std::chrono::steady_clock::now()) {}
  ~IterationTimer() {
    auto& [total, count] = iterationTimes()[name];
    total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    ++count;
  }
  const char* name;
  std::chrono::steady_clock::time_point start;
};

// The whole load into a fresh domain, both ways (domain creation and unloading included:
// reported beside the targets, too noisy on a shared machine to be one).
void BM_DomainLoadPlainBytes(benchmark::State& state) {
  auto& bytes = world().large;
  for (auto _ : state) {
    IterationTimer timer("domain_plain");
    auto domain = ScriptDomain::Create();
    MonoImageOpenStatus status;
    MonoImage* image = mono_image_open_from_data(reinterpret_cast<char*>(bytes.data()), std::uint32_t(bytes.size()), true, &status);
    MonoAssembly* assembly = mono_assembly_load_from_full(image, "Large-plain.dll", &status, false);
    if (assembly == nullptr) state.SkipWithError("the large assembly did not load");
    mono_image_close(image);
  }
}

void BM_DomainLoadThroughStream(benchmark::State& state) {
  auto& bytes = world().large;
  for (auto _ : state) {
    IterationTimer timer("domain_stream");
    auto domain = ScriptDomain::Create();
    MemoryStream stream = MemoryStream::Over(bytes);
    domain->LoadAssembly(stream, nullptr, "Large.dll");
  }
}

void BM_ThunkDirect(benchmark::State& state) {
  using Thunk = void (*)(MonoException**);
  auto thunk = reinterpret_cast<Thunk>(mono_method_get_unmanaged_thunk(world().ping));
  TimeCalls(state, "thunk", [&] {
    for (int i = 0; i < kCalls; ++i) {
      MonoException* failure = nullptr;
      thunk(&failure);
      benchmark::DoNotOptimize(failure);
    }
  });
}

void BM_CachedMethod(benchmark::State& state) {
  auto& ping = world().cachedPing;
  TimeCalls(state, "cached", [&] {
    for (int i = 0; i < kCalls; ++i) ping();
  });
}

void BM_RuntimeInvoke(benchmark::State& state) {
  MonoMethod* ping = world().ping;
  TimeCalls(state, "runtime_invoke", [&] {
    for (int i = 0; i < kCalls; ++i) {
      MonoObject* failure = nullptr;
      mono_runtime_invoke(ping, nullptr, nullptr, &failure);
      benchmark::DoNotOptimize(failure);
    }
  });
}

void BM_ManagedVirtualCalls(benchmark::State& state) {
  auto& loop = world().virtualLoop;
  TimeCalls(state, "managed_virtual", [&] { benchmark::DoNotOptimize(loop(kCalls)); });
}

BENCHMARK(BM_LoadPlainBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadThroughStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DomainLoadPlainBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DomainLoadThroughStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThunkDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedMethod)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuntimeInvoke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagedVirtualCalls)->Unit(benchmark::kMillisecond);

void Prepare() {
  std::string dir = VESTRA_BENCH_SCRIPTS;
  World& w = world();
  w.large = vestra::bench::ReadFixture(dir + "/Large.dll");
  w.domain = ScriptDomain::Create();
  MemoryStream calls(vestra::bench::ReadFixture(dir + "/BenchScripts.dll"));
  w.domain->LoadAssembly(calls);
  auto program = *w.domain->FindType("HotUpdateScripts.Program");
  w.ping = program.Method("Ping", 0)->Handle();
  w.cachedPing = program.Method("Ping", 0)->Cache<void()>();
  w.virtualLoop = program.Method("VirtualLoop", 1)->Cache<std::int64_t(int)>();
}

}  // namespace

int main(int argc, char** argv) {
  vestra::bench::EnginePasses passes(argc, argv);  // before the run consumes the benchmark flags
  bool child = passes.Child();
  RuntimeSettings settings = RuntimeSettings::FromEnvironment();
  ScriptRuntime::Initialize(settings);
  std::string engine = ExecutionEngineName(settings.engine);
  Prepare();
  std::printf("script host benchmarks under the %s (assembly of %zu bytes)\n", engine.c_str(), world().large.size());

  using namespace vestra::bench;
  Target("script load 2 MiB through stream vs plain bytes (" + engine + ")", "BM_LoadThroughStream", "BM_LoadPlainBytes",
         Metric::Time, AtMost, 1.5);
  Target("script 1M cached calls vs unmanaged thunk (" + engine + ")", "BM_CachedMethod", "BM_ThunkDirect", Metric::Time,
         AtMost, 1.5);
  int status = RunBenchmarks(argc, argv);

  auto& m = perCall();
  for (const char* name : {"thunk", "cached", "runtime_invoke", "managed_virtual"})
    if (m.count(name)) std::printf("REPORT script %s call (%s) %.2f ns/call\n", name, engine.c_str(), m[name]);
  if (m.count("cached") && m.count("managed_virtual") && m["managed_virtual"] > 0)
    std::printf("REPORT script cached call vs managed virtual call (%s) %.1f x\n", engine.c_str(),
                m["cached"] / m["managed_virtual"]);
  auto& t = iterationTimes();
  if (t.count("domain_plain") && t.count("domain_stream")) {
    double plain = t["domain_plain"].first / double(t["domain_plain"].second);
    double stream = t["domain_stream"].first / double(t["domain_stream"].second);
    std::printf("REPORT script load into a fresh domain, stream vs plain (%s) %.3f x\n", engine.c_str(), stream / plain);
  }
  std::fflush(stdout);

  if (!child) status |= passes.RunInterpreterPass();
  return status;
}
