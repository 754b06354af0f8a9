// Main-thread dispatch throughput: 4 producer threads queue actions while the main thread
// drains, as a game does with worker results. The target is an absolute rate: the ratio is
// measured actions per second over the required 1,000,000.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/Ratio.h"
#include "services/MainThreadQueue.h"

namespace {

constexpr double kRequiredPerSecond = 1e6;
constexpr int kProducers = 4;
constexpr int kPerProducer = 50000;

void BM_QueueOnMainThread_4Producers(benchmark::State& state) {
  Vestra::Core::MainThreadQueue queue;
  double seconds = 0;
  int64_t drained_total = 0;
  for (auto _ : state) {
    int64_t drained = 0;
    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
      producers.emplace_back([&] {
        while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
        for (int i = 0; i < kPerProducer; ++i) queue.Queue([&drained] { ++drained; });
      });
    auto start = std::chrono::steady_clock::now();
    go.store(true, std::memory_order_release);
    while (drained < int64_t(kProducers) * kPerProducer) queue.Drain(0.0);
    auto end = std::chrono::steady_clock::now();
    for (auto& t : producers) t.join();
    seconds += std::chrono::duration<double>(end - start).count();
    drained_total += drained;
  }
  state.SetItemsProcessed(drained_total);
  double rate = double(drained_total) / seconds;
  vestra::bench::Report("QueueOnMainThread 4 producers, actions drained per second / 1e6", rate / kRequiredPerSecond,
                        vestra::bench::AtLeast, 1.0);
}
BENCHMARK(BM_QueueOnMainThread_4Producers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

VESTRA_BENCH_MAIN();
