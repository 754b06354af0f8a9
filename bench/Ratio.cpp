/*
 * Collects ratio targets and free-standing figures while benchmarks are set up and run, then
 * prints them after the console table and turns the result into an exit code. One process-wide
 * registry links the parts: targets are declared into it, the reporter adds finished runs by name,
 * and the final step looks both up to compute ratios. Fixture and random-byte helpers supply input
 * data. The engine-pass class copies the command line early, so the same binary can be started
 * again under the interpreter.
 */
#include "bench/Ratio.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <fstream>
#include <iterator>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

extern char** environ;

namespace vestra::bench {
namespace {

struct Declared {
  std::string name, subject, baseline;
  Metric metric;
  Compare compare;
  double limit;
};

struct Measured {
  double ratio;
  Compare compare;
  double limit;
};

struct Registry {
  std::mutex lock;
  std::vector<Declared> declared;
  std::vector<std::pair<std::string, Measured>> reported;
  std::vector<std::string> info;
  std::map<std::string, benchmark::BenchmarkReporter::Run> runs;
};

// Built on first use, because VESTRA_TARGET calls Target from static initializers in other
// translation units, before main starts.
Registry& registry() {
  static Registry r;
  return r;
}

// Keeps every finished run so targets can be computed after the console has printed them.
// Colour only on a terminal: colour codes in a file would hide the TARGET lines from ./run bench.
class Collector : public benchmark::ConsoleReporter {
 public:
  Collector() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Runs are keyed without the aggregate suffix, so with repetitions the median, which is
      // reported after the single iterations, replaces them under the same name.
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
        registry().runs[run.run_name.str()] = run;
    }
  }
};

double value(const benchmark::BenchmarkReporter::Run& run, Metric metric) {
  switch (metric) {
    case Metric::Time:
      // This time is in the unit the case was registered with, so subject and baseline must use
      // the same Unit for their ratio to mean anything.
      return run.GetAdjustedRealTime();
    case Metric::ItemsPerSecond: {
      auto it = run.counters.find("items_per_second");
      return it == run.counters.end() ? 0.0 : double(it->second);
    }
    case Metric::BytesPerSecond: {
      auto it = run.counters.find("bytes_per_second");
      return it == run.counters.end() ? 0.0 : double(it->second);
    }
  }
  return 0.0;
}

bool print(const std::string& name, double ratio, Compare compare, double limit) {
  bool ok = compare == AtMost ? ratio <= limit : ratio >= limit;
  std::printf("TARGET %s ratio %.3f target %s %.2f %s\n", name.c_str(), ratio,
              compare == AtMost ? "<=" : ">=", limit, ok ? "ok" : "MISSED");
  return ok;
}

}  // namespace

// The result is constant; it exists so that VESTRA_TARGET can run this call as the initializer of
// a static bool.
bool Target(const std::string& name, const std::string& subject, const std::string& baseline,
            Metric metric, Compare compare, double limit) {
  std::lock_guard<std::mutex> hold(registry().lock);
  registry().declared.push_back({name, subject, baseline, metric, compare, limit});
  return true;
}

void Report(const std::string& name, double ratio, Compare compare, double limit) {
  std::lock_guard<std::mutex> hold(registry().lock);
  for (auto& [n, m] : registry().reported)
    if (n == name) {
      m = {ratio, compare, limit};
      return;
    }
  registry().reported.push_back({name, {ratio, compare, limit}});
}

void Info(const std::string& name, double value, const std::string& unit) {
  char line[512];
  // snprintf cuts the line at 511 characters plus the terminator.
  std::snprintf(line, sizeof line, "REPORT %s %.3f %s", name.c_str(), value, unit.c_str());
  std::lock_guard<std::mutex> hold(registry().lock);
  registry().info.emplace_back(line);
}

int RunBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  Registry& r = registry();
  bool all_ok = true;
  std::fflush(stdout);
  for (const std::string& line : r.info) std::printf("%s\n", line.c_str());
  for (const Declared& d : r.declared) {
    auto s = r.runs.find(d.subject);
    auto b = r.runs.find(d.baseline);
    if (s == r.runs.end() || b == r.runs.end()) continue;  // filtered out of this run
    double sv = value(s->second, d.metric), bv = value(b->second, d.metric);
    // With times of 300 and 200 the ratio is 1.5, which meets an AtMost limit of 2.0. The check
    // keeps a zero baseline, such as an absent counter, from being divided by.
    double ratio = bv > 0 ? sv / bv : 0.0;
    // &= does not short-circuit, so later targets still print after a miss.
    all_ok &= print(d.name, ratio, d.compare, d.limit);
  }
  for (const auto& [name, m] : r.reported) all_ok &= print(name, m.ratio, m.compare, m.limit);
  std::fflush(stdout);
  return all_ok ? 0 : 1;
}

std::string RandomBytes(std::size_t n, std::uint64_t seed) {
  std::string out(n, '\0');
  std::mt19937_64 random(seed);
  // For n = 20 this fills bytes 0 to 15 in two draws and leaves the last four as they were.
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::uint64_t v = random();
    std::memcpy(out.data() + i, &v, 8);
  }
  return out;
}

std::vector<std::uint8_t> ReadFixture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "missing %s\n", path.c_str());
    std::exit(2);
  }
  return {std::istreambuf_iterator<char>(in), {}};
}

EnginePasses::EnginePasses(int argc, char** argv) {
  // --script-engine=jit|interpreter: that engine's pass only (the variable makes this the pass).
  const std::string flag = "--script-engine=";
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind(flag, 0) == 0) {
      std::string engine = a.substr(flag.size());
      if (engine == "interp") engine = "interpreter";
      if (engine != "jit" && engine != "interpreter") {
        std::fprintf(stderr, "unknown script engine \"%s\": use --script-engine=jit or --script-engine=interpreter\n",
                     engine.c_str());
        std::exit(2);
      }
      // Overwrites an inherited value. Child() is then true for either engine, "jit" included,
      // which is how callers know to skip the second pass.
      setenv("VESTRA_SCRIPT_ENGINE", engine.c_str(), 1);
      continue;
    }
    args_.push_back(a);
  }
}

bool EnginePasses::Child() const { return std::getenv("VESTRA_SCRIPT_ENGINE") != nullptr; }

int EnginePasses::RunInterpreterPass() {
  std::vector<char*> argv;
  for (auto& a : args_) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.emplace_back("VESTRA_SCRIPT_ENGINE=interpreter");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Empties the parent's buffer first, so its lines come before those the child writes to the same
  // inherited stdout.
  std::fflush(stdout);
  pid_t child;
  if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0) {
    std::perror("running the interpreter pass");
    return 1;
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal has no exit status and counts as 1, so callers that OR this into
  // their own status still fail.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace vestra::bench
