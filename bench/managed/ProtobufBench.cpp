// Protocol-buffers decode for scripts (managed/Protobuf*.cs) against the reference runtime.
//
// A script (fixtures/ProtobufBench.cs) encodes a 1 MiB batch of nested repeated records
// (fixtures/records.proto) once; the benchmark decodes those bytes into script classes again and
// again, and the system's python3-protobuf parses the same bytes with protoc's classes
// (protobuf_decode_peer.py, which also checks that it reads the same batch and that its own
// encoding of it is the same bytes). The Python baseline is measured twice, one second each,
// before the script's runs; the faster of the two counts.
//
// The same batch is encoded from script classes again and again, against python3-protobuf
// writing the batch it parsed.
//
// Targets: the script's decode and encode throughput at least 1x the Python runtime's C++-backed
// parser and serializer under the JIT, 0.25x under the interpreter. The binary measures the engine
// it runs with (VESTRA_SCRIPT_ENGINE, JIT by default) and, started without that variable, runs
// itself again under the interpreter.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/Ratio.h"
#include "vestra/launcher/InternalCalls.h"
#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/io/MemoryStream.h"
#include "vestra/platform/script/CachedMethod.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptRuntime.h"

extern char** environ;

namespace {

using platform::script::ScriptDomain;

constexpr int kInputSize = 1 << 20;

struct Bench {
  std::shared_ptr<ScriptDomain> domain;
  platform::script::CachedMethod<int()> decode, encode;
  std::string input;
  std::filesystem::path inputFile;
  int records = 0;
  double scriptSeconds = 0;   // per decode, the last run
  double peerSeconds = 0;     // per parse, the faster measurement
  double scriptEncodeSeconds = 0, peerEncodeSeconds = 0;  // the same for encoding
  std::string backend;
};
Bench& bench() {
  static Bench b;
  return b;
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "bench_managed: %s\n", why.c_str());
  std::exit(1);
}

// Runs the Python baseline on the input: its mean seconds per parse over at least a second.
void MeasurePeer() {
  Bench& b = bench();
  std::string command = "PYTHONPATH='" + std::string(VESTRA_PEER_MODULES) + "' '" + VESTRA_SYSTEM_PYTHON + "' '" +
                        VESTRA_PEER_SCRIPT + "' '" + b.inputFile.string() + "' 1.0 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) Fail("cannot run " + command);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("the Python baseline failed:\n" + out);
  std::map<std::string, std::string> values;
  std::istringstream lines(out);
  for (std::string key, value; lines >> key >> value;) values[key] = value;
  if (values["records"] != std::to_string(b.records))
    Fail("python3-protobuf reads " + values["records"] + " records, the script " + std::to_string(b.records));
  if (values["canonical"] != "same") Fail("python3-protobuf encodes the batch to other bytes than the serializer");
  b.backend = values["backend"];
  double seconds = std::atof(values["seconds"].c_str());
  if (seconds <= 0) Fail("no time from the Python baseline:\n" + out);
  if (b.peerSeconds == 0 || seconds < b.peerSeconds) b.peerSeconds = seconds;
  double encoding = std::atof(values["encode_seconds"].c_str());
  if (encoding <= 0) Fail("no encoding time from the Python baseline:\n" + out);
  if (b.peerEncodeSeconds == 0 || encoding < b.peerEncodeSeconds) b.peerEncodeSeconds = encoding;
}

std::string RatioName(const std::string& engine) {
  return "protobuf decode of a 1 MiB batch vs python3-protobuf's " + bench().backend + " parser (" + engine + ")";
}
std::string EncodeRatioName(const std::string& engine) {
  return "protobuf encode of a 1 MiB batch vs python3-protobuf's " + bench().backend + " serializer (" + engine + ")";
}

void MeasurePeerOnce() {
  if (bench().peerSeconds == 0) {
    MeasurePeer();
    MeasurePeer();
  }
}

void BM_ScriptDecode(benchmark::State& state) {
  Bench& b = bench();
  MeasurePeerOnce();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(b.decode());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (state.iterations() > 0) b.scriptSeconds = seconds / double(state.iterations());
  state.SetBytesProcessed(state.iterations() * std::int64_t(b.input.size()));
  // The last run's ratio stands (throughput: the inverse ratio of the times).
  if (b.scriptSeconds > 0) {
    const bool jit = platform::script::ScriptRuntime::Engine() == platform::script::ExecutionEngine::Jit;
    vestra::bench::Report(RatioName(jit ? "jit" : "interpreter"), b.peerSeconds / b.scriptSeconds, vestra::bench::AtLeast,
                          jit ? 1.0 : 0.25);
  }
}
BENCHMARK(BM_ScriptDecode)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ScriptEncode(benchmark::State& state) {
  Bench& b = bench();
  MeasurePeerOnce();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(b.encode());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (state.iterations() > 0) b.scriptEncodeSeconds = seconds / double(state.iterations());
  state.SetBytesProcessed(state.iterations() * std::int64_t(b.input.size()));
  if (b.scriptEncodeSeconds > 0) {
    const bool jit = platform::script::ScriptRuntime::Engine() == platform::script::ExecutionEngine::Jit;
    vestra::bench::Report(EncodeRatioName(jit ? "jit" : "interpreter"), b.peerEncodeSeconds / b.scriptEncodeSeconds,
                          vestra::bench::AtLeast, jit ? 1.0 : 0.25);
  }
}
BENCHMARK(BM_ScriptEncode)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void Prepare() {
  auto settings = platform::script::RuntimeSettings::FromEnvironment();
  Vestra::Core::ManagedApi::Prepare(settings);
  platform::script::ScriptRuntime::Initialize(settings);
  Vestra::Core::RegisterInternalCalls();
  Bench& b = bench();
  b.domain = ScriptDomain::Create();
  platform::io::MemoryStream dll(vestra::bench::ReadFixture(std::string(VESTRA_BENCH_SCRIPTS) + "/ProtobufBench.dll"));
  b.domain->LoadAssembly(dll);
  MonoObject* size[] = {b.domain->Box(std::int32_t(kInputSize))};
  auto* bytes = reinterpret_cast<MonoArray*>(b.domain->Invoke("HotUpdateScripts.Bench.Decoding", "Build", nullptr, size));
  if (!bytes) Fail("the script built no input");
  b.input.assign(mono_array_addr(bytes, char, 0), mono_array_length(bytes));
  b.decode = b.domain->FindType("HotUpdateScripts.Bench.Decoding")->Method("Decode", 0)->Cache<int()>();
  b.encode = b.domain->FindType("HotUpdateScripts.Bench.Decoding")->Method("Encode", 0)->Cache<int()>();
  if (b.encode() != int(b.input.size())) Fail("the script encodes the batch to another size than its input");
  b.records = b.decode();
  b.inputFile = std::filesystem::temp_directory_path() / ("vestra-protobuf-bench-" + std::to_string(getpid()) + ".bin");
  std::ofstream(b.inputFile, std::ios::binary).write(b.input.data(), std::streamsize(b.input.size()));
}

}  // namespace

int main(int argc, char** argv) {
  vestra::bench::EnginePasses passes(argc, argv);  // before the run consumes the benchmark flags
  bool child = passes.Child();
  Prepare();
  const bool jit = platform::script::ScriptRuntime::Engine() == platform::script::ExecutionEngine::Jit;
  std::string engine = jit ? "jit" : "interpreter";
  std::printf("managed API benchmarks under the %s\n", engine.c_str());

  int status = vestra::bench::RunBenchmarks(argc, argv);
  Bench& b = bench();
  if (b.scriptSeconds > 0) {
    double size = double(b.input.size());
    double script = size / b.scriptSeconds / 1e6, peer = size / b.peerSeconds / 1e6;
    std::printf("REPORT managed protobuf decode of %zu bytes (%d records) into script classes (%s) %.1f MB/s\n",
                b.input.size(), b.records, engine.c_str(), script);
    std::printf("REPORT managed protobuf decode of the same bytes by python3-protobuf (%s backend, %s) %.1f MB/s\n",
                b.backend.c_str(), b.backend == "python" ? "pure Python" : "C++", peer);
  }
  if (b.scriptEncodeSeconds > 0) {
    double size = double(b.input.size());
    double script = size / b.scriptEncodeSeconds / 1e6, peer = size / b.peerEncodeSeconds / 1e6;
    std::printf("REPORT managed protobuf encode of %zu bytes (%d records) from script classes (%s) %.1f MB/s\n",
                b.input.size(), b.records, engine.c_str(), script);
    std::printf("REPORT managed protobuf encode of the same batch by python3-protobuf (%s backend, %s) %.1f MB/s\n",
                b.backend.c_str(), b.backend == "python" ? "pure Python" : "C++", peer);
  }
  std::error_code ec;
  std::filesystem::remove(b.inputFile, ec);
  std::fflush(stdout);
  if (!child) status |= passes.RunInterpreterPass();
  return status;
}
