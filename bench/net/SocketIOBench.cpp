// Acknowledged round trips against the real Socket.IO server (tests/node/server.js):
// SocketIOComponent driven by the engine's frame loop running as fast as it can, against the
// official JavaScript client from npm doing the same (tests/node/bench_client.js): one round
// trip in flight at a time, the same payload, the same server process. The two clients take
// turns, several rounds each; each side's throughput is its best round (other work on the
// machine only ever slows a round down), its latency the median of its rounds' medians.
//
//   TARGET socketio acknowledged round trips vs JS client   throughput ratio, >= 1.0 (protocol 3)
//   REPORT socketio ... median round trip                   both clients, microseconds
//
// BM_ProtocolFour measures this client under both protocols and the JavaScript client in one
// run, the two taking turns as above, on one server:
//   TARGET socketio protocol 4 acknowledged round trips vs JS client     throughput, >= 1.2
//   TARGET socketio protocol 4 pipelined events vs JS client             10,000 small events
//          without acknowledgement, then one acknowledged as a barrier; events/s, >= 2.0
//   TARGET socketio protocol 4 1 MiB binary round trip time vs JS client  median time, <= 1.2
//   REPORT the same three ratios of protocol 3 and the rates and times behind them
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
  double Pipelined(int count) {
    node_.WriteLine("pipe " + std::to_string(count));
    return Field(node_.ReadLine(std::chrono::seconds(120)), "rate");
  }
  Round Binary(int count, size_t bytes) {
    node_.WriteLine("bin " + std::to_string(count) + " " + std::to_string(bytes));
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
    // Protocol 4 is connected once the server accepted the default namespace.
    io_->On("connect", [this](const SocketIOEvent&) { connected_ = true; });
    while (!connected_) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no connection to the server");
      Engine::Frame();
    }
    onReply_ = [this](const JsonObject&) { replied_ = true; };
    onBinaryReply_ = [this](const JsonObject&, const std::vector<std::string>& buffers) {
      replied_ = true;
      replyBytes_ = buffers.empty() ? 0 : buffers[0].size();
    };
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

  // `count` small events without acknowledgement, then one with: events per second.
  double Pipelined(int count) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) io_->Emit("noop", JsonObject::Parse("{\"seq\":" + std::to_string(seq_++) + "}"));
    emitMs_.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    replied_ = false;
    io_->Emit("ack", JsonObject::Parse("{\"seq\":" + std::to_string(seq_++) + "}"), onReply_);
    Wait();
    return count / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  // Round trips of `bytes` binary bytes, acknowledged with the same bytes.
  Round Binary(int count, size_t bytes) {
    std::string payload(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) payload[i] = static_cast<char>(i * 7);
    std::vector<double> latencies;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
      auto sent = std::chrono::steady_clock::now();
      replied_ = false;
      replyBytes_ = 0;
      io_->EmitBytes("ack", payload, onBinaryReply_);
      Wait();
      if (replyBytes_ != bytes) throw std::runtime_error("the binary reply has " + std::to_string(replyBytes_) + " bytes");
      latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - sent).count());
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {count / seconds, Median(latencies)};
  }

 private:
  void Wait() {
    while (!replied_) {
      Engine::Frame();
      std::this_thread::yield();
    }
  }

  SocketIOComponent* io_ = nullptr;
  AckAction onReply_;
  BinaryAckAction onBinaryReply_;
  size_t replyBytes_ = 0;
  bool connected_ = false;

 public:
  std::vector<double> emitMs_;  // main-thread time of each pipelined round's emits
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

constexpr int kPipelined = 10000;
constexpr int kPipeRounds = 7;
constexpr size_t kBinaryBytes = 1u << 20;
constexpr int kBinaryPerRound = 20;

// The three measures of one client, each round against the JavaScript client's.
struct Figures {
  std::vector<double> ackRates, pipeRates, binaryUs, emitMs;
  double Ack() const { return *std::max_element(ackRates.begin(), ackRates.end()); }
  double Pipe() const { return *std::max_element(pipeRates.begin(), pipeRates.end()); }
  double BinaryUs() const { return Median(binaryUs); }
};

void BM_ProtocolFour(benchmark::State& state) {
  platform::engine::ConsoleCapture quiet;
  NodeServer server("server.js");
  JsClient js(server.port());
  Figures jsFour, jsThree, four, three;  // the JavaScript client's rounds beside each of ours
  for (auto _ : state) {
    // One client of ours at a time on the engine (Engine::Reset between them); the JavaScript
    // client's rounds alternate with both.
    for (int protocol : {4, 3}) {
      VestraClient ours(server.SocketUrl(protocol));
      Figures& figures = protocol == 4 ? four : three;
      Figures& jsFigures = protocol == 4 ? jsFour : jsThree;
      js.Run(kWarmUp);
      ours.Run(kWarmUp);
      (void)js.Pipelined(kPipelined);
      (void)ours.Pipelined(kPipelined);
      (void)js.Binary(2, kBinaryBytes);
      (void)ours.Binary(2, kBinaryBytes);
      for (int round = 0; round < kRounds; ++round) {
        Round a = js.Run(kPerRound);
        Round b = ours.Run(kPerRound);
        jsFigures.ackRates.push_back(a.rate);
        figures.ackRates.push_back(b.rate);
      }
      for (int round = 0; round < kPipeRounds; ++round) {
        double a = js.Pipelined(kPipelined);
        double b = ours.Pipelined(kPipelined);
        jsFigures.pipeRates.push_back(a);
        figures.pipeRates.push_back(b);
      }
      for (int round = 0; round < kPipeRounds; ++round) {
        Round a = js.Binary(kBinaryPerRound, kBinaryBytes);
        Round b = ours.Binary(kBinaryPerRound, kBinaryBytes);
        jsFigures.binaryUs.push_back(a.medianUs);
        figures.binaryUs.push_back(b.medianUs);
      }
      figures.emitMs = ours.emitMs_;
    }
  }
  using vestra::bench::Info;
  for (int protocol : {4, 3}) {
    const Figures& f = protocol == 4 ? four : three;
    const Figures& js = protocol == 4 ? jsFour : jsThree;
    std::string p = "socketio protocol " + std::to_string(protocol) + " ";
    Info(p + "rounds: JS client round trips per second", js.Ack(), "1/s");
    Info(p + "rounds: JS client pipelined events per second", js.Pipe(), "1/s");
    Info(p + "rounds: JS client 1 MiB binary round trip", js.BinaryUs(), "us");
    Info(p + "round trips per second", f.Ack(), "1/s");
    Info(p + "pipelined events per second", f.Pipe(), "1/s");
    Info(p + "1 MiB binary round trip", f.BinaryUs(), "us");
    // Against the time to the barrier's acknowledgement: what the server needs to take them in.
    Info(p + "main thread time of 10,000 pipelined emits", Median(f.emitMs), "ms");
  }
  using vestra::bench::AtLeast;
  using vestra::bench::AtMost;
  vestra::bench::Report("socketio protocol 4 acknowledged round trips vs JS client", four.Ack() / jsFour.Ack(), AtLeast, 1.2);
  vestra::bench::Report("socketio protocol 4 pipelined events vs JS client", four.Pipe() / jsFour.Pipe(), AtLeast, 2.0);
  vestra::bench::Report("socketio protocol 4 1 MiB binary round trip time vs JS client",
                        four.BinaryUs() / jsFour.BinaryUs(), AtMost, 1.2);
  Info("socketio protocol 3 acknowledged round trips vs JS client", three.Ack() / jsThree.Ack(), "x");
  Info("socketio protocol 3 pipelined events vs JS client", three.Pipe() / jsThree.Pipe(), "x");
  Info("socketio protocol 3 1 MiB binary round trip time vs JS client", three.BinaryUs() / jsThree.BinaryUs(), "x");
}

}  // namespace

BENCHMARK(BM_AckRoundTrips)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtocolFour)->Iterations(1)->Unit(benchmark::kMillisecond);

VESTRA_BENCH_MAIN();
