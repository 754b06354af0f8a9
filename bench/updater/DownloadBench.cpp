// Downloads from a local nginx with verification, against curl fetching the same files in the
// same run (`curl --parallel --parallel-max 3`) followed by a CRC-32 of every file:
//
//   4 x 64 MiB, paced as the player runs            target: at most 1.25x curl's time
//   500 x 16 KiB, paced as the player runs          target: at most 1.5x curl's time
//   500 x 16 KiB, frames that sleep to the next 60th of a second without waking early (the old
//   player's loop): files per second (and without chaining)
//
// "Paced as the player runs" is the player's loop: at most 60 frames a second, each ending as
// soon as the transfers ask for the next (Engine::WaitForNextFrame).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/Ratio.h"
#include "vestra/platform/engine/Clock.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/io/FileStream.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"
#include "vestra/update/CRC32.h"
#include "vestra/updater/Downloader.h"
#include "vestra/update/Utility.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using platform::engine::Engine;

struct File {
  std::string name;
  std::string hash;
  int64_t len;
};

struct Site {
  vestra::test::TempDir served;
  std::unique_ptr<vestra::test::NginxServer> nginx;
  std::vector<File> large, small;

  Site() {
    for (int i = 0; i < 4; ++i) large.push_back(Write("big" + std::to_string(i), 64 << 20, uint32_t(i)));
    for (int i = 0; i < 500; ++i) small.push_back(Write("small" + std::to_string(i), 16 << 10, uint32_t(1000 + i)));
    nginx = std::make_unique<vestra::test::NginxServer>(served.path());
  }

  File Write(const std::string& name, size_t size, uint32_t seed) {
    std::string body = vestra::bench::RandomBytes(size, seed);
    vestra::test::WriteFile(served / ("Android/" + name), body);
    return {name, Tessel::Utility::GetCRC32Hash(std::string_view(body)), int64_t(size)};
  }

  std::string Url(const File& f) const { return nginx->Url("/Android/" + f.name); }
};

Site& TheSite() {
  static Site site;
  return site;
}

void Fail(const std::string& why) {
  std::fprintf(stderr, "bench_downloads: %s\n", why.c_str());
  std::exit(2);
}

// curl fetching every file (three at a time), then the CRC-32 of each, compared to its hash.
double CurlSeconds(const std::vector<File>& files, const std::string& into) {
  std::filesystem::remove_all(into);
  std::filesystem::create_directories(into);
  std::vector<std::string> args = {"curl", "--parallel", "--parallel-max", "3", "-s"};
  for (const File& f : files) {
    args.push_back("-o");
    args.push_back(into + "/" + f.name);
    args.push_back(TheSite().Url(f));
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto begin = Clock::now();
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", &quiet, nullptr, argv.data(), environ) != 0) Fail("cannot run curl");
  posix_spawn_file_actions_destroy(&quiet);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("curl failed");
  Tessel::CRC32 crc;
  for (const File& f : files) {
    platform::io::FileStream stream(into + "/" + f.name, platform::io::FileMode::Open);
    if (Tessel::Utility::ToHash(crc.ComputeHash(stream)) != f.hash) Fail("curl fetched a wrong " + f.name);
  }
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

enum class Pacing { Player, Sleep };

// The Downloader on a real-time engine loop at 60 frames a second: the player's (woken by the
// transfers) or one that sleeps out every frame.
double OurSeconds(const std::vector<File>& files, const std::string& into, Pacing pacing, float frameBudget) {
  std::filesystem::remove_all(into);
  std::filesystem::create_directories(into);
  Engine::Reset();
  Engine::SetClock(std::make_shared<platform::engine::SteadyClock>());
  platform::engine::ConsoleCapture quiet;  // the download lines are not the benchmark's output
  auto* downloader = platform::engine::SceneObject::Create("Updater")->AddComponent<Tessel::Downloader>();
  downloader->frameBudget = frameBudget;
  bool finished = false;
  downloader->onFinished = [&] { finished = true; };
  auto begin = Clock::now();
  for (const File& f : files) downloader->AddDownload(TheSite().Url(f), f.name, into + "/" + f.name, f.hash, f.len);
  downloader->StartDownload();
  const auto frame = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));
  auto next = Clock::now();
  while (!finished) {
    const double frameBegin = Engine::clock().Now();
    Engine::Frame();
    if (pacing == Pacing::Player) {
      Engine::WaitForNextFrame(frameBegin, 60);
    } else {
      next += frame;
      std::this_thread::sleep_until(next);
    }
    if (Clock::now() - begin > std::chrono::minutes(5)) Fail("downloads did not finish");
  }
  double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  for (const File& f : files)
    if (std::filesystem::file_size(into + "/" + f.name) != uint64_t(f.len)) Fail("wrong size of " + f.name);
  if (!quiet.Lines(platform::engine::LogLevel::Error).empty()) Fail(quiet.Lines(platform::engine::LogLevel::Error)[0]);
  Engine::Reset();
  return seconds;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Compare(benchmark::State& state, const std::vector<File>& files, const char* name, double limit, int rounds) {
  vestra::test::TempDir out;
  std::vector<double> ours, curl;
  for (auto _ : state) {
    for (int r = 0; r < rounds; ++r) {
      curl.push_back(CurlSeconds(files, (out / "curl").string()));
      ours.push_back(OurSeconds(files, (out / "ours").string(), Pacing::Player, Tessel::Downloader::DefaultFrameBudget));
    }
  }
  state.counters["ours_s"] = Median(ours);
  state.counters["curl_s"] = Median(curl);
  vestra::bench::Report(name, Median(ours) / Median(curl), vestra::bench::AtMost, limit);
}

void BM_Large(benchmark::State& state) {
  Compare(state, TheSite().large, "downloads 4x64MiB vs curl --parallel-max 3 + CRC-32", 1.25, 5);
}

void BM_SmallFast(benchmark::State& state) {
  Compare(state, TheSite().small, "downloads 500x16KiB (paced as the player) vs curl --parallel-max 3 + CRC-32", 1.5, 5);
}

void BM_Small60(benchmark::State& state) {
  vestra::test::TempDir out;
  double chained = 0, plain = 0;
  for (auto _ : state) {
    chained = OurSeconds(TheSite().small, (out / "ours").string(), Pacing::Sleep, Tessel::Downloader::DefaultFrameBudget);
    plain = OurSeconds(TheSite().small, (out / "ours").string(), Pacing::Sleep, 0);
  }
  double n = double(TheSite().small.size());
  state.counters["files_per_s"] = n / chained;
  vestra::bench::Info("downloads 500x16KiB at 60 sleeping fps", n / chained, "files/s");
  vestra::bench::Info("downloads 500x16KiB at 60 sleeping fps, frameBudget 0", n / plain, "files/s");
}

}  // namespace

BENCHMARK(BM_Large)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallFast)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Small60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

VESTRA_BENCH_MAIN();
