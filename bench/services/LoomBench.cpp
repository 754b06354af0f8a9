// Main-thread dispatch throughput: 4 producer threads call Loom::QueueOnMainThread while the
// main thread runs engine frames, whose per-frame step drains the dispatcher, as a game does
// with worker results. The target is an absolute rate: the ratio printed is the measured
// actions drained per second over the required 1,000,000 (>= 1 is met).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/Ratio.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/services/Loom.h"

namespace {

using platform::engine::Engine;
using Vestra::Core::Loom;

constexpr double kRequiredPerSecond = 1e6;
constexpr int kProducers = 4;
constexpr int kPerProducer = 50000;

// Runs `producers` threads queuing `each` actions; frames run until every action has run.
// Returns the seconds from the start signal to the last action.
double QueueAndDrain(int producers, int each) {
  int64_t drained = 0;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p)
    threads.emplace_back([&] {
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      for (int i = 0; i < each; ++i) Loom::QueueOnMainThread([&drained] { ++drained; });
    });
  auto start = std::chrono::steady_clock::now();
  go.store(true, std::memory_order_release);
  while (drained < int64_t(producers) * each) Engine::RunFrames(1, 1.0 / 60);
  auto end = std::chrono::steady_clock::now();
  for (auto& t : threads) t.join();
  return std::chrono::duration<double>(end - start).count();
}

void BM_QueueOnMainThread_4Producers(benchmark::State& state) {
  platform::engine::ConsoleCapture quiet;
  Engine::Reset();
  Loom::Init();
  double seconds = 0;
  int64_t actions = 0;
  for (auto _ : state) {
    seconds += QueueAndDrain(kProducers, kPerProducer);
    actions += int64_t(kProducers) * kPerProducer;
  }
  state.SetItemsProcessed(actions);
  double rate = double(actions) / seconds;
  vestra::bench::Report("QueueOnMainThread from 4 producers: drained per second / 1e6", rate / kRequiredPerSecond,
                        vestra::bench::AtLeast, 1.0);
  Engine::Reset();
}
BENCHMARK(BM_QueueOnMainThread_4Producers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

VESTRA_BENCH_MAIN();
