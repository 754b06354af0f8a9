// Acknowledged round trips against the real Socket.IO server (tests/node/server.js):
// SocketIOComponent driven by the engine's frame loop running as fast as it can, against the
// official JavaScript client from npm doing the same (tests/node/bench_client.js): one round
// trip in flight at a time, the same payload, the same server process. The two clients take
// turns, several rounds each; each side's throughput is its best round (other work on the
// machine only ever slows a round down), its latency the median of its rounds' medians.
//
//   TARGET socketio acknowledged round trips vs JS client   throughput ratio, >= 1.0
//   REPORT socketio ... median round trip                   both clients, microseconds
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/Ratio.h"
#include "vestra/net/SocketIOComponent.h"
#include "tests/node/NodeServer.h"
#include "vestra/platform/engine/Clock.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"

using namespace Vestra::Net;
using platform::engine::Engine;
using platform::json::JsonObject;
using vestra::test::NodeServer;

namespace {

constexpr int kRounds = 9;
constexpr int kPerRound = 4000;
constexpr int kWarmUp = 2000;

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

double Field(const std::string& line, const std::string& key) {
  auto at = line.find("\"" + key + "\":");
  if (at == std::string::npos) throw std::runtime_error("bench_client.js printed \"" + line + "\"");
  return std::stod(line.substr(at + key.size() + 3));
}

struct Round {
  double rate;
  double medianUs;
};

// The JavaScript client: one node process, connected once, asked for one round at a time.
class JsClient {
 public:
  explicit JsClient(int port)
      : node_("bench_client.js", {"http://127.0.0.1:" + std::to_string(port)}, NodeServer::NoPort) {
    std::string ready = node_.ReadLine(std::chrono::seconds(30));
    if (ready.find("\"ready\"") == std::string::npos) throw std::runtime_error("bench_client.js: " + ready);
  }
  Round Run(int count) {
    node_.WriteLine(std::to_string(count));
    std::string line = node_.ReadLine(std::chrono::seconds(120));
    return {Field(line, "rate"), Field(line, "median_us")};
  }

 private:
  NodeServer node_;
};

// This client on the engine's frame loop.
class VestraClient {
 public:
  explicit VestraClient(const std::string& url) {
    Engine::Reset();
    Engine::SetClock(std::make_shared<platform::engine::SteadyClock>());
    auto* object = platform::engine::SceneObject::Create("Network");
    io_ = object->AddComponent<SocketIOComponent>();
    io_->Init(url);
    io_->Connect();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(io_->socket() && io_->socket()->IsConnected())) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no connection to the server");
      Engine::Frame();
    }
    onReply_ = [this](const JsonObject&) { replied_ = true; };
  }
  ~VestraClient() {
    io_->Close();
    Engine::Reset();
  }

  Round Run(int count) {
    std::vector<double> latencies;
    latencies.reserve(count);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
      auto sent = std::chrono::steady_clock::now();
      replied_ = false;
      io_->Emit("ack", JsonObject::Parse("{\"seq\":" + std::to_string(seq_++) + "}"), onReply_);
      while (!replied_) {
        Engine::Frame();
        std::this_thread::yield();  // as fast as it can, but giving way when others must run
      }
      latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - sent).count());
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {count / seconds, Median(latencies)};
  }

 private:
  SocketIOComponent* io_ = nullptr;
  AckAction onReply_;
  bool replied_ = false;
  int seq_ = 0;
};

void BM_AckRoundTrips(benchmark::State& state) {
  platform::engine::ConsoleCapture quiet;
  NodeServer server("server.js");
  JsClient js(server.port());
  VestraClient vestra(server.SocketUrl(3));
  js.Run(kWarmUp);
  vestra.Run(kWarmUp);

  std::vector<double> jsRates, jsLatency, ourRates, ourLatency;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      Round a = js.Run(kPerRound);
      Round b = vestra.Run(kPerRound);
      jsRates.push_back(a.rate);
      jsLatency.push_back(a.medianUs);
      ourRates.push_back(b.rate);
      ourLatency.push_back(b.medianUs);
    }
  }
  double jsRate = *std::max_element(jsRates.begin(), jsRates.end());
  double ourRate = *std::max_element(ourRates.begin(), ourRates.end());
  state.counters["js_per_second"] = jsRate;
  state.counters["vestra_per_second"] = ourRate;
  vestra::bench::Info("socketio JS client round trips per second", jsRate, "1/s");
  vestra::bench::Info("socketio Vestra client round trips per second", ourRate, "1/s");
  vestra::bench::Info("socketio JS client median round trip", Median(jsLatency), "us");
  vestra::bench::Info("socketio Vestra client median round trip", Median(ourLatency), "us");
  vestra::bench::Report("socketio acknowledged round trips vs JS client", ourRate / jsRate, vestra::bench::AtLeast, 1.0);
}

}  // namespace

BENCHMARK(BM_AckRoundTrips)->Iterations(1)->Unit(benchmark::kMillisecond);

VESTRA_BENCH_MAIN();
