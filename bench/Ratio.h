// Benchmark targets as ratios against a baseline measured in the same run.
//
// A bench executable registers its Google Benchmark cases as usual, declares its targets,
// and hands main() to RunBenchmarks:
//
//   BENCHMARK(BM_PlainLoop);
//   BENCHMARK(BM_FrameDispatch);
//   VESTRA_TARGET_TIME("frame dispatch", "BM_FrameDispatch", "BM_PlainLoop", vestra::bench::AtMost, 2.0);
//   VESTRA_BENCH_MAIN();
//
// After the run every target prints one line:
//
//   TARGET <name> ratio <measured> target <= <limit> ok|MISSED
//
// and the process exits 1 when a target is missed. `./run bench` collects these lines.
#pragma once

#include <functional>
#include <cstdint>
#include <string>
#include <vector>

namespace vestra::bench {

enum Compare { AtMost, AtLeast };

// What is compared between the two cases.
enum class Metric {
  Time,            // real time per iteration: ratio = subject / baseline
  ItemsPerSecond,  // the items_per_second counter: ratio = subject / baseline
  BytesPerSecond,  // the bytes_per_second counter: ratio = subject / baseline
};

// Declares a target computed from two benchmark cases of this executable. Names are the full
// names Google Benchmark prints ("BM_Crc/65536"); a missing case is reported as MISSED.
bool Target(const std::string& name, const std::string& subject, const std::string& baseline,
            Metric metric, Compare compare, double limit);

// Declares a target whose ratio the benchmark code measured itself (for example against an
// external command). May be called from inside a benchmark body; the last value wins.
void Report(const std::string& name, double ratio, Compare compare, double limit);

// Prints a free-standing measurement that has no target ("REPORT <name> <value> <unit>").
void Info(const std::string& name, double value, const std::string& unit);

// Runs the registered benchmarks, then prints the targets. Returns the process exit code.
int RunBenchmarks(int argc, char** argv);

// The bytes of a fixture the build made (an assembly); ends the process with exit code 2 and
// "missing <path>" when it is not there.
std::vector<std::uint8_t> ReadFixture(const std::string& path);

// n bytes that do not compress, the same for the same seed (a 64-bit Mersenne Twister, 8 bytes a
// draw; a tail shorter than 8 bytes stays zero).
std::string RandomBytes(std::size_t n, std::uint64_t seed);

// The script benchmarks run under both execution engines: the runtime picks its engine once per
// process, so the JIT pass runs the binary again, with VESTRA_SCRIPT_ENGINE=interpreter, for the
// interpreter's pass. Made before RunBenchmarks consumes the benchmark flags, so the second pass
// gets the command line as given. `--script-engine=jit` or `--script-engine=interpreter` on the
// command line runs that engine's pass only. Every TARGET and REPORT line of a script benchmark
// names its engine in parentheses, "(jit)" or "(interpreter)", which `./run bench` shows as
// the engine column.
class EnginePasses {
 public:
  EnginePasses(int argc, char** argv);
  // True in the interpreter's pass (VESTRA_SCRIPT_ENGINE is set).
  bool Child() const;
  // Runs the interpreter's pass and returns its exit status.
  int RunInterpreterPass();

 private:
  std::vector<std::string> args_;
};

}  // namespace vestra::bench

#define VESTRA_BENCH_CAT2(a, b) a##b
#define VESTRA_BENCH_CAT(a, b) VESTRA_BENCH_CAT2(a, b)
#define VESTRA_TARGET(name, subject, baseline, metric, compare, limit)                   \
  static const bool VESTRA_BENCH_CAT(vestra_target_, __LINE__) =                        \
      ::vestra::bench::Target(name, subject, baseline, metric, compare, limit)
#define VESTRA_TARGET_TIME(name, subject, baseline, compare, limit) \
  VESTRA_TARGET(name, subject, baseline, ::vestra::bench::Metric::Time, compare, limit)
#define VESTRA_BENCH_MAIN() \
  int main(int argc, char** argv) { return ::vestra::bench::RunBenchmarks(argc, argv); }
