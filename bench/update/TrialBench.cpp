// What a start of a version on trial adds to an up-to-date start: the start's recovery check
// (Trial::Recover: the installed list's SHA-256 and the trial counter), the launcher's count of the
// start (Trial::CountStart: the same, and the counter written), and the pass's refusal check of the
// server's list (its SHA-256 and "ver.refused") and look at the kept loose files (Trial::MoveAside,
// all 2,000 loose and unchanged), and the end of the pass's look for a replaced list (the installed
// and the server's list compared, no "ver.superseded"), over a list of 2,000 bundles. Target: at most 5 ms
// (reported as the measured time over 5 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/Ratio.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/io/BinaryWriter.h"
#include "vestra/platform/io/FileStream.h"
#include "vestra/update/Trial.h"
#include "vestra/update/Utility.h"
#include "vestra/update/Versions.h"

namespace {

namespace fs = std::filesystem;

std::vector<Tessel::VFilePtr> files;

std::string MakeDlc() {
  const fs::path dir = fs::temp_directory_path() / ("vestra-trial-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (int i = 0; i < 2000; ++i) {
    auto f = std::make_shared<Tessel::VFile>();
    f->name = "assets_game_bundle_" + std::to_string(i) + ".oriel3d";
    f->len = 65536;
    f->hash = Tessel::Utility::GetCRC32Hash(f->name);
    files.push_back(f);
  }
  Tessel::VFile res;
  res.name = "res";
  res.len = 1;
  res.hash = "00000000";
  const std::string d = dir.string() + "/";
  Tessel::Versions::WriteVersionList(d + "ver.good", 1, res, files);
  {
    // The good version's loose records: all 2,000 files, kept as the new list has them.
    platform::io::FileStream out(d + "res.loose.good", platform::io::FileMode::Create);
    platform::io::BinaryWriter writer(out);
    writer.Write(int32_t(files.size()));
    for (const auto& f : files) f->Serialize(writer);
    out.Dispose();
  }
  Tessel::Versions::WriteVersionList(d + "ver", 2, res, files);
  fs::copy_file(d + "ver", d + "ver.new");
  Tessel::Trial::Begin(d, 2, Tessel::Trial::HashOf(d + "ver"));
  return d;
}

void BM_TrialStart(benchmark::State& state) {
  platform::engine::ConsoleCapture quiet;
  const std::string dir = MakeDlc();
  Tessel::Trial::maxAttempts = 1 << 30;
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(Tessel::Trial::Recover(dir));
    benchmark::DoNotOptimize(Tessel::Trial::IsRefused(dir, Tessel::Trial::HashOf(dir + "ver.new")));
    benchmark::DoNotOptimize(Tessel::Trial::MoveAside(dir, files, Tessel::Trial::HashOf(dir + "ver.new")));
    benchmark::DoNotOptimize(Tessel::Trial::CountStart(dir));
    Tessel::Trial::Supersede(dir, dir + "ver.new");  // the same list: compared, nothing written
    benchmark::DoNotOptimize(Tessel::Trial::RemoveSuperseded(dir));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ++n;
  }
  const double ms = total / double(n) * 1000;
  vestra::bench::Info("trial start, 2000 bundles", ms, "ms");
  vestra::bench::Report("trial start adds at most 5 ms (ms / 5)", ms / 5.0, vestra::bench::AtMost, 1.0);
  fs::remove_all(dir);
}
BENCHMARK(BM_TrialStart)->Unit(benchmark::kMillisecond);

}  // namespace

VESTRA_BENCH_MAIN();
