// CRC-32 against libdeflate's (the fastest Debian ships: carry-less multiplication; zlib's crc32
// is shown beside them, without a target), the CRC-32 combination against hashing the bytes, and
// building / rewriting the virtual disk against copying the same bytes with cat, all measured in
// this run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/Ratio.h"
#include "vestra/update/CRC32.h"
#include "vestra/update/Crc32Kernels.h"
#include "vestra/update/Versions.h"

// Two groups of benchmarks share their set-up through function-local statics. The CRC cases read
// prefixes of one buffer from Data(), and the VESTRA_TARGET lines compare their throughput by
// benchmark name. The disk cases work in the scratch tree that Files() builds on first use:
// BuildOnce, UpdateOnce and CatOnce each do one round, called both by their own benchmarks and in
// turns by BM_DiskVsCat, which alone reports the disk ratios. UpdateOnce keeps its own time,
// because its loose files are linked anew before each round.
extern char** environ;

namespace {

std::vector<uint8_t> RandomBytes(size_t n) {
  // The fixed seed gives every caller the same bytes for the same size.
  const std::string bytes = vestra::bench::RandomBytes(n, 42);
  return {bytes.begin(), bytes.end()};
}

// Filled on the first call, before the caller's timed loop. Its 64 MiB is also the largest Arg
// below; a larger one would read past the end, as the cases take n bytes without a check.
const std::vector<uint8_t>& Data() {
  static const std::vector<uint8_t> data = RandomBytes(64 << 20);
  return data;
}

void BM_Crc32(benchmark::State& state) {
  const auto& data = Data();
  size_t n = size_t(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(Tessel::CRC32::Compute(std::span<const uint8_t>(data.data(), n)));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_Crc32Slicing16(benchmark::State& state) {
  const auto& data = Data();
  size_t n = size_t(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        Tessel::Crc32Kernels::UpdateWith(Tessel::Crc32Kernels::Path::Slicing16, ~0u, data.data(), n));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_Crc32Clmul128(benchmark::State& state) {
  const auto& data = Data();
  size_t n = size_t(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(Tessel::Crc32Kernels::UpdateWith(Tessel::Crc32Kernels::Path::Clmul128, ~0u, data.data(), n));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_LibdeflateCrc32(benchmark::State& state) {
  const auto& data = Data();
  size_t n = size_t(state.range(0));
  // libdeflate takes 0 as the start of a new checksum and does the inversions itself, so no ~0u is
  // passed here.
  for (auto _ : state) benchmark::DoNotOptimize(libdeflate_crc32(0, data.data(), n));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_ZlibCrc32(benchmark::State& state) {
  const auto& data = Data();
  size_t n = size_t(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(crc32_z(0, data.data(), n));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

// The Arg becomes part of the benchmark's name: 64 << 10 gives "BM_Crc32/65536" and 64 << 20 gives
// "BM_Crc32/67108864". The targets below use these names, so sizes and strings have to change
// together.
BENCHMARK(BM_Crc32)->Arg(64 << 10)->Arg(64 << 20);
BENCHMARK(BM_LibdeflateCrc32)->Arg(64 << 10)->Arg(64 << 20);
BENCHMARK(BM_Crc32Clmul128)->Arg(64 << 10)->Arg(64 << 20);
BENCHMARK(BM_Crc32Slicing16)->Arg(64 << 10)->Arg(64 << 20);
BENCHMARK(BM_ZlibCrc32)->Arg(64 << 10)->Arg(64 << 20);
VESTRA_TARGET("crc32 64KiB vs libdeflate", "BM_Crc32/65536", "BM_LibdeflateCrc32/65536",
              vestra::bench::Metric::BytesPerSecond, vestra::bench::AtLeast, 1.0);
VESTRA_TARGET("crc32 64MiB vs libdeflate", "BM_Crc32/67108864", "BM_LibdeflateCrc32/67108864",
              vestra::bench::Metric::BytesPerSecond, vestra::bench::AtLeast, 1.0);

// The CRC-32 of a 64 MiB file from the CRCs of its 1,024 pieces of 64 KiB (as the packer hashes
// "res"), against hashing the 64 MiB.
void BM_Crc32Combine(benchmark::State& state) {
  // All pieces carry one arbitrary CRC, since only the joining is timed and no bytes are hashed.
  std::vector<uint32_t> pieces(1024, 0x12345678u);
  for (auto _ : state) {
    // 0 is the CRC-32 of empty input, so the first Combine yields the first piece's own CRC.
    uint32_t crc = 0;
    for (uint32_t piece : pieces) crc = Tessel::Crc32Kernels::Combine(crc, piece, 64 << 10);
    benchmark::DoNotOptimize(crc);
  }
  // Counts the 64 MiB that the pieces stand for (1,024 x 64 KiB), so the rate can be read beside
  // that of hashing them.
  state.SetBytesProcessed(int64_t(state.iterations()) * (int64_t(64) << 20));
}
BENCHMARK(BM_Crc32Combine);

// 2,000 bundles of 64 KiB in a scratch directory; "master" holds the originals, loose files
// for UpdateDisk are hard links to them, so re-creating them costs no copying.
constexpr int FileCount = 2000;
constexpr size_t FileSize = 64 << 10;

// Owns the scratch tree and deletes it when destroyed. The build directory gets its links once,
// here; update is filled by LinkLoose before each round.
struct Fixture {
  std::string root, master, build, update;
  std::vector<std::string> names;
  Fixture() {
    char pattern[] = "/tmp/vestra-bench-update-XXXXXX";
    root = ::mkdtemp(pattern);
    master = root + "/master";
    build = root + "/build";
    update = root + "/update";
    for (auto* d : {&master, &build, &update}) std::filesystem::create_directories(*d);
    auto bytes = RandomBytes(FileSize * 4);
    for (int i = 0; i < FileCount; ++i) {
      names.push_back("bundle" + std::to_string(i) + ".ab");
      std::ofstream out(master + "/" + names.back(), std::ios::binary);
      // Each file is a window at its own offset into the 256 KiB buffer, so contents differ
      // without generating 125 MiB. The furthest start is at i = 1997: 2 * 4096 + 1997 = 10189,
      // and 10189 + 65536 stays well inside the buffer.
      out.write(reinterpret_cast<const char*>(bytes.data()) + (i % 3) * 4096 + i, FileSize);
      // The stream is still open, but the link names the same inode, so bytes flushed when it
      // closes show under both names.
      std::filesystem::create_hard_link(master + "/" + names.back(), build + "/" + names.back());
    }
  }
  ~Fixture() { std::filesystem::remove_all(root); }
  void LinkLoose() {
    for (auto& n : names) {
      // link fails if the name exists, so any old one is removed first; unlink's result is ignored
      // because the name may be absent, as on the first round.
      std::string to = update + "/" + n;
      ::unlink(to.c_str());
      if (::link((master + "/" + n).c_str(), to.c_str()) != 0) std::abort();
    }
  }
};

Fixture& Files() {
  static Fixture f;
  return f;
}

void BuildOnce(Fixture& f) { Tessel::Versions::BuildVersions(f.build, f.names, 1); }

// Returns the seconds UpdateDisk takes to pack the 2,000 loose files (set-up not counted).
double UpdateOnce(Fixture& f) {
  // Reset, the links and the list all come before the clock starts, which leaves only UpdateDisk
  // in the result.
  Tessel::Versions::Reset();
  f.LinkLoose();
  std::vector<Tessel::VFilePtr> newFiles;
  for (auto& n : f.names) {
    auto file = std::make_shared<Tessel::VFile>();
    file->name = n;
    file->len = int64_t(FileSize);
    file->hash = "00000000";
    newFiles.push_back(file);
  }
  auto start = std::chrono::steady_clock::now();
  Tessel::Versions::UpdateDisk(f.update + "/res", newFiles);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// cat master/* > out, as a process.
void CatOnce(Fixture& f) {
  static std::vector<std::string> args;
  static std::vector<char*> argv;
  // Built once and kept. All strings are in place before argv takes their pointers, since a
  // growing vector would move them and leave the pointers dangling.
  if (args.empty()) {
    args.push_back("cat");
    for (auto& n : f.names) args.push_back(f.master + "/" + n);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
  }
  std::string out = f.root + "/cat.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output goes straight to the file, with no shell or pipe in between;
  // O_TRUNC makes each round write it afresh.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  if (posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ) != 0) std::abort();
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  // A failed cat would look like a very fast one, so it ends the run.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

template <class F>
double Seconds(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy to sort. The input must not be empty; for nine rounds it returns v[4], the fifth
// smallest, and for an even count the upper of the middle two.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_BuildVersions(benchmark::State& state) {
  Fixture& f = Files();
  for (auto _ : state) BuildOnce(f);
  state.SetBytesProcessed(int64_t(state.iterations()) * FileCount * int64_t(FileSize));
}

void BM_UpdateDisk(benchmark::State& state) {
  Fixture& f = Files();
  // Passes on UpdateOnce's own seconds, which count only because the registration below has
  // UseManualTime.
  for (auto _ : state) state.SetIterationTime(UpdateOnce(f));
  state.SetBytesProcessed(int64_t(state.iterations()) * FileCount * int64_t(FileSize));
}

void BM_CatFiles(benchmark::State& state) {
  Fixture& f = Files();
  for (auto _ : state) CatOnce(f);
  state.SetBytesProcessed(int64_t(state.iterations()) * FileCount * int64_t(FileSize));
}

// The same bytes copied by cat and by the two disk writers, taking turns so that the load of the
// machine falls on all three alike; the ratios are of the median times (throughput = bytes / time).
void BM_DiskVsCat(benchmark::State& state) {
  Fixture& f = Files();
  for (auto _ : state) {
    std::vector<double> cat, build, update;
    for (int round = 0; round < 9; ++round) {
      cat.push_back(Seconds([&] { CatOnce(f); }));
      build.push_back(Seconds([&] { BuildOnce(f); }));
      update.push_back(UpdateOnce(f));
    }
    double bytes = double(FileCount) * double(FileSize);
    vestra::bench::Info("cat 2000x64KiB MB/s", bytes / Median(cat) / 1e6, "MB/s");
    vestra::bench::Info("BuildVersions 2000x64KiB MB/s", bytes / Median(build) / 1e6, "MB/s");
    vestra::bench::Info("UpdateDisk 2000x64KiB MB/s", bytes / Median(update) / 1e6, "MB/s");
    // Both handle the same bytes, so cat's time over ours is the throughput ratio: 100 ms against
    // 160 ms gives 0.625, and 0.5 allows twice cat's time.
    vestra::bench::Report("BuildVersions 2000x64KiB vs cat", Median(cat) / Median(build), vestra::bench::AtLeast, 0.5);
    vestra::bench::Report("UpdateDisk 2000x64KiB vs cat", Median(cat) / Median(update), vestra::bench::AtLeast, 0.5);
  }
}

// The copying happens in a child process, whose CPU time is not the benchmark's own, hence real
// time.
BENCHMARK(BM_CatFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildVersions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateDisk)->Unit(benchmark::kMillisecond)->UseManualTime();
// One iteration already holds nine rounds and prints the reports; more would print them again.
BENCHMARK(BM_DiskVsCat)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

VESTRA_BENCH_MAIN();
