// Downloading 1 GiB over loopback through the streaming handler, against `curl -o /dev/null`
// fetching the same body from the same server in the same run.
//
// The server generates the body on the fly. Our side is a real frame loop without the frame
// pacing: wait for the web worker, Pump, repeat, with a handler that only counts the bytes (as
// /dev/null does for curl). Five rounds alternate curl and the handler; the ratio is
// median handler throughput / median curl throughput.
#include "bench/Ratio.h"
#include "vestra/platform/threads/Wakeup.h"
#include "vestra/platform/web/Transport.h"
#include "vestra/platform/web/WebRequest.h"
#include "tests/support/TestServer.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr uint64_t kSize = 1ull << 30;
constexpr int kRounds = 5;

class CountingHandler : public platform::web::StreamingDownloadHandler {
 public:
  bool ReceiveData(std::span<const uint8_t> block) override {
    bytes += block.size();
    return true;
  }
  uint64_t bytes = 0;
};

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CurlSeconds(const std::string& url) {
  std::vector<std::string> args = {"curl", "-s", "-S", "-f", "-o", "/dev/null", url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot run curl (is it installed?)");
  int status = 0;
  waitpid(pid, &status, 0);
  auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("curl failed");
  return Seconds(end - start);
}

double HandlerSeconds(const std::string& url) {
  CountingHandler handler;
  platform::web::WebRequest request(url);
  request.SetDownloadHandler(handler);
  auto start = std::chrono::steady_clock::now();
  request.Send();
  while (!request.IsDone()) {
    platform::web::WaitForActivity(std::chrono::milliseconds(20));
    platform::web::Pump();
  }
  auto end = std::chrono::steady_clock::now();
  if (!request.error().empty() || handler.bytes != kSize)
    throw std::runtime_error("download failed: " + request.error());
  return Seconds(end - start);
}

// The same through frames paced at 60 per second (a sleep to the next frame, then Pump): what
// backpressure allows when the main thread only looks once a frame. `wake`: the player's loop,
// whose sleep ends as soon as the worker hands a block over (Engine::WaitForNextFrame).
double FramePacedSeconds(const std::string& url, uint64_t size, bool wake) {
  CountingHandler handler;
  platform::web::WebRequest request(url);
  request.SetDownloadHandler(handler);
  auto start = std::chrono::steady_clock::now();
  auto frame = start;
  request.Send();
  while (!request.IsDone()) {
    frame += std::chrono::microseconds(16667);
    if (wake) {
      if (platform::threads::Wakeup::Main().WaitUntil(frame) || std::chrono::steady_clock::now() >= frame)
        frame = std::chrono::steady_clock::now();  // a frame now; the next one at most a 60th later
    } else {
      std::this_thread::sleep_until(frame);
    }
    platform::web::Pump();
  }
  auto end = std::chrono::steady_clock::now();
  if (!request.error().empty() || handler.bytes != size) throw std::runtime_error("download failed: " + request.error());
  return Seconds(end - start);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_Loopback1GiB(benchmark::State& state) {
  vestra::test::TestServer server;
  server.ServeGenerated("/1g", kSize);
  const std::string url = server.Url("/1g");
  std::vector<double> curl, ours;
  platform::web::ResetTransportStats();
  for (auto _ : state) {
    // Alternating which goes first, so a drift in the machine's load hits both alike.
    for (int round = 0; round < kRounds; ++round) {
      if (round % 2 == 0) {
        curl.push_back(CurlSeconds(url));
        ours.push_back(HandlerSeconds(url));
      } else {
        ours.push_back(HandlerSeconds(url));
        curl.push_back(CurlSeconds(url));
      }
    }
  }
  double curlRate = double(kSize) / Median(curl), ourRate = double(kSize) / Median(ours);
  vestra::bench::Info("transfer pauses per GiB (backpressure)", double(platform::web::GetTransportStats().pauses) / kRounds, "pauses");
  state.counters["curl_MiB_per_s"] = curlRate / (1 << 20);
  state.counters["handler_MiB_per_s"] = ourRate / (1 << 20);
  vestra::bench::Info("curl -o /dev/null", curlRate / (1 << 20), "MiB/s");
  vestra::bench::Info("streaming handler", ourRate / (1 << 20), "MiB/s");
  vestra::bench::Report("1 GiB streaming download vs curl", ourRate / curlRate, vestra::bench::AtLeast, 0.9);

  constexpr uint64_t kPacedSize = 256ull << 20;
  server.ServeGenerated("/256m", kPacedSize);
  double paced = double(kPacedSize) / FramePacedSeconds(server.Url("/256m"), kPacedSize, false);
  vestra::bench::Info("streaming handler at 60 sleeping frames/s (8 MiB buffer)", paced / (1 << 20), "MiB/s");
  double woken = double(kPacedSize) / FramePacedSeconds(server.Url("/256m"), kPacedSize, true);
  vestra::bench::Info("streaming handler at 60 frames/s woken by the transfer (the player's loop)", woken / (1 << 20), "MiB/s");
}
BENCHMARK(BM_Loopback1GiB)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

VESTRA_BENCH_MAIN();
