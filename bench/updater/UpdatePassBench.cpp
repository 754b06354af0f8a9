// The update pass of a game from version 1 to version 2, where 20 of its 2,000 files of 64 KiB
// changed, from a local nginx running the shipped site configuration (deploy/nginx/):
//
//   signed pass (--public-key)  vs curl fetching only what changed, then its CRC-32 and SHA-256
//                                                               target: at most 1.5x
//   signed pass vs the same pass without a key                  target: at most 1.15x
//
// The pass runs, paced as the player paces it, from the first frame of the updater (version list, signature, comparing 2,000
// records against the installed disk, the downloads, putting them in place) to the hand-over to
// the game scene (the resource library initialized), with the Updater's default settings: 21
// downloads are far below a quarter of the disk, so they stay loose files recorded in
// "res.loose" (docs/formats-versions.md). The same signed pass with foldShare 0, which folds
// them into "res" at once (rewriting its 128 MiB), is printed for comparison. What changed is the
// 20 bundles and, with them, the manifest (it records every bundle's length and hash): 21 files,
// which is what curl fetches (`curl --parallel --parallel-max 3`, as many at once as the
// downloader runs). Every round starts from a fresh copy of version 1's "ver", "ver.sig" and
// "res" (and the directories its names need); the medians of 15 rounds, taking turns in
// alternating order, are compared. On an idle machine the figures depend on how soon its CPUs
// wake: flushing the copy to storage before the clock starts (sync) leaves them idle, and every
// pass that follows reads 20-40% slower on the development machine (curl does not change).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/Ratio.h"
#include "vestra/platform/assets/Places.h"
#include "vestra/platform/engine/Clock.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/web/Reachability.h"
#include "vestra/resources/AssetMgr.h"
#include "vestra/resources/Assets.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"
#include "vestra/tools/packer/Packer.h"
#include "vestra/tools/packer/Signing.h"
#include "vestra/updater/MessageBox.h"
#include "vestra/updater/Updater.h"
#include "vestra/update/KeyStamp.h"
#include "vestra/update/Sha256.h"
#include "vestra/update/Signature.h"
#include "vestra/update/Utility.h"
#include "vestra/update/VDisk.h"
#include "vestra/update/Versions.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::engine::Engine;

constexpr int kFiles = 2000;
constexpr int kChanged = 20;
constexpr size_t kFileSize = 64 << 10;

void Fail(const std::string& why) {
  std::fprintf(stderr, "bench_update_pass: %s\n", why.c_str());
  std::exit(2);
}

struct Changed {
  std::string name, hash, sha256;
};

struct Site {
  vestra::test::TempDir dir;
  fs::path v1, v2;            // the packed releases
  fs::path served;            // nginx's root: hot/DLC/Linux/ holds version 2
  Tessel::SigningKey key = Tessel::SigningKey::Generate();
  std::vector<Changed> changed;  // what the pass downloads
  std::vector<std::string> directories;  // below the save path, for version 1's names
  std::unique_ptr<vestra::test::NginxServer> nginx;

  Site() {
    platform::engine::ConsoleCapture quiet;
    const fs::path src = dir / "src";
    // One file per folder: one bundle per file, 2,000 listed files.
    for (int i = 0; i < kFiles; ++i)
      vestra::test::WriteFile(src / ("Assets/Cards/c" + std::to_string(i) + "/card.bytes"), vestra::bench::RandomBytes(kFileSize, uint64_t(i)));
    v1 = dir / "v1";
    v2 = dir / "v2";
    Pack(src, v1, 1);
    for (int i = 0; i < kChanged; ++i) {
      const int file = i * (kFiles / kChanged) + 7;
      vestra::test::WriteFile(src / ("Assets/Cards/c" + std::to_string(file) + "/card.bytes"),
                              vestra::bench::RandomBytes(kFileSize, uint64_t(100000 + file)));
    }
    Pack(src, v2, 2);
    served = dir / "served";
    fs::create_directories(served / "hot/DLC");
    fs::copy(v2, served / "hot/DLC/Linux", fs::copy_options::recursive);
    // What differs between the two lists is what the pass fetches.
    auto one = Tessel::ReadVersionList(Bytes(v1 / "ver"));
    auto two = Tessel::ReadVersionList(Bytes(v2 / "ver"));
    if (!one.ok() || !two.ok()) Fail("cannot read the version lists: " + (one.ok() ? two : one).error());
    std::map<std::string, std::string> before;
    for (const auto& r : one.value().second) {
      before[r.name] = r.hash;
      if (auto slash = r.name.rfind('/'); slash != std::string::npos) directories.push_back(r.name.substr(0, slash));
    }
    for (size_t i = 1; i < two.value().second.size(); ++i) {
      const auto& r = two.value().second[i];
      if (before[r.name] == r.hash) continue;
      changed.push_back({r.name, r.hash, Tessel::Sha256::Text(*Tessel::Sha256::OfFile((v2 / r.name).string()))});
    }
    if (changed.size() != size_t(kChanged + 1)) Fail("expected 21 changed files, found " + std::to_string(changed.size()));
    nginx = std::make_unique<vestra::test::NginxServer>(served);
  }

  void Pack(const fs::path& src, const fs::path& out, int version) {
    Tessel::PackOptions options;
    options.compress = false;  // random bytes: nothing to gain
    auto packed = Tessel::Pack(src.string(), out.string(), options);
    Tessel::Versions::BuildVersions(out.string(), packed.bundles, version);
    Tessel::SignRelease(out.string(), key);
  }

  static std::vector<uint8_t> Bytes(const fs::path& p) {
    std::string s = vestra::test::ReadFile(p);
    return {s.begin(), s.end()};
  }
  std::string BaseURL() const { return nginx->Url("/hot/DLC/"); }
};

Site& TheSite() {
  static Site site;
  return site;
}

// curl fetching the changed files (three at a time), then the CRC-32 and SHA-256 of each,
// compared to the lists'.
double CurlSeconds(const fs::path& into) {
  Site& site = TheSite();
  fs::remove_all(into);
  fs::create_directories(into);
  std::vector<std::string> args = {"curl", "--parallel", "--parallel-max", "3", "-s", "--fail"};
  for (const Changed& c : site.changed) {
    args.push_back("-o");
    args.push_back((into / c.name).string());
    args.push_back(site.nginx->Url("/hot/DLC/Linux/" + c.name + "?v=" + c.hash));
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const auto begin = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", &quiet, nullptr, argv.data(), environ) != 0) Fail("cannot run curl");
  posix_spawn_file_actions_destroy(&quiet);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("curl failed");
  for (const Changed& c : site.changed) {
    const std::string bytes = vestra::test::ReadFile(into / c.name);
    if (Tessel::Utility::GetCRC32Hash(std::string_view(bytes)) != c.hash) Fail("curl fetched a wrong " + c.name);
    if (Tessel::Sha256::Text(Tessel::Sha256::Of(std::string_view(bytes))) != c.sha256) Fail("curl fetched a wrong " + c.name);
  }
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

struct PassTimes {
  double total = 0;  // first frame to the hand-over
  double fold = 0;   // of which: rewriting the disk with the downloads (the first file packed to the rename)
};

// One update pass from the installed version 1 to the served version 2, on the player's
// real-time loop: at most 60 frames a second, a frame ending as soon as what the pass waits for
// is done (Engine::WaitForNextFrame). The end-to-end bench (bench/tools) runs the player itself.
PassTimes PassSeconds(const fs::path& data, bool signedOnly, float foldShare = Tessel::Updater().foldShare) {
  Site& site = TheSite();
  fs::remove_all(data);
  fs::create_directories(data / "DLC");
  for (const char* name : {"ver", "ver.sig", "res"}) fs::copy_file(site.v1 / name, data / "DLC" / name);
  // A signed pass that installed version 1 stamped its records with the key (update/KeyStamp.h);
  // without the stamp a signed pass reads all 128 MiB once to check them, which no player's
  // second update does.
  Tessel::KeyStamp::Write((data / "DLC").string() + "/", Tessel::Sha256::Text(site.key.Public().Id()));
  // Installing version 1 made the directories its names need.
  for (const std::string& dir : site.directories) fs::create_directories(data / "DLC" / dir);
  fs::create_directories(data.string() + "-packaged");

  Engine::Reset();
  Engine::SetClock(std::make_shared<platform::engine::SteadyClock>());
  Tessel::Assets::Reset();
  Vestra::Core::AssetMgr::Reset();
  Tessel::Versions::Reset();
  platform::assets::Places::SetPlatform(platform::assets::RuntimePlatform::LinuxPlayer);
  platform::assets::Places::SetWritableDataPath(data.string());
  platform::assets::Places::SetPackagedDataPath(data.string() + "-packaged");
  platform::assets::Places::SetBuiltinResourcesPath(VESTRA_BUILTIN_DIR);
  platform::web::ScopedReachability reachable(platform::web::NetworkReachability::ReachableViaLocalAreaNetwork);
  platform::engine::ConsoleCapture quiet;  // the pass's lines are not the benchmark's output

  bool done = false;
  Tessel::Updater::OnAssetsInitialized = [&](const std::string&, std::function<void(float)>) { done = true; };
  PassTimes times;
  Clock::time_point foldBegin{}, foldEnd{};
  const auto begin = Clock::now();
  auto* object = platform::engine::SceneObject::Create("Updater");
  auto* updater = object->AddComponent<Tessel::Updater>();
  auto* downloader = object->AddComponent<Tessel::Downloader>();
  object->AddComponent<Tessel::NetworkMonitor>();
  updater->baseURL = site.BaseURL();
  if (signedOnly) updater->publicKey = site.key.Public().Hex();
  updater->foldShare = foldShare;
  Tessel::VDisk::StepHook = [&](std::string_view step) {
    if (foldBegin == Clock::time_point{}) foldBegin = Clock::now();
    if (step == "rename") foldEnd = Clock::now();
  };
  while (!done) {
    const double frameBegin = Engine::clock().Now();
    Engine::Frame();
    Engine::WaitForNextFrame(frameBegin, 60);  // paced as the player runs
    if (!MessageBox::showed().empty()) Fail("the pass asked: " + MessageBox::showed().front()->content());
    if (Clock::now() - begin > std::chrono::minutes(2)) Fail("the pass did not finish");
  }
  const auto end = Clock::now();
  Tessel::VDisk::StepHook = nullptr;
  times.total = std::chrono::duration<double>(end - begin).count();
  if (foldEnd != Clock::time_point{}) times.fold = std::chrono::duration<double>(foldEnd - foldBegin).count();
  if (downloader->downloads().size() != site.changed.size())
    Fail("the pass downloaded " + std::to_string(downloader->downloads().size()) + " files");
  if (vestra::test::ReadFile(data / "DLC/ver") != vestra::test::ReadFile(site.v2 / "ver")) Fail("version 2 is not installed");
  Tessel::Updater::OnAssetsInitialized = nullptr;
  MessageBox::Dispose();
  Engine::Reset();
  Tessel::Assets::Reset();
  Vestra::Core::AssetMgr::Reset();
  Tessel::Versions::Reset();
  return times;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_UpdatePass(benchmark::State& state) {
  TheSite();
  vestra::test::TempDir out;
  std::vector<double> curl, plain, signedPass, folding, fold;
  for (auto _ : state) {
    for (int round = 0; round < 15; ++round) {
      curl.push_back(CurlSeconds(out / "curl"));
      if (round % 2) plain.push_back(PassSeconds(out / "plain", false).total);
      signedPass.push_back(PassSeconds(out / "signed", true).total);
      if (round % 2 == 0) plain.push_back(PassSeconds(out / "plain", false).total);
      if (round % 3 == 0) {  // the rewrite of "res" is the slow part: fewer rounds
        PassTimes f = PassSeconds(out / "folding", true, 0);
        folding.push_back(f.total);
        fold.push_back(f.fold);
      }
    }
  }
  state.counters["curl_ms"] = Median(curl) * 1e3;
  state.counters["pass_ms"] = Median(plain) * 1e3;
  state.counters["signed_ms"] = Median(signedPass) * 1e3;
  state.counters["fold_ms"] = Median(fold) * 1e3;
  vestra::bench::Info("update pass 2000x64KiB, 20 changed: curl of the 21 changed files + CRC-32 + SHA-256", Median(curl) * 1e3, "ms");
  vestra::bench::Info("update pass 2000x64KiB, 20 changed: signed pass", Median(signedPass) * 1e3, "ms");
  vestra::bench::Info("update pass 2000x64KiB, 20 changed: pass without a key", Median(plain) * 1e3, "ms");
  vestra::bench::Info("update pass 2000x64KiB, 20 changed: signed pass folding into res at once (foldShare 0)",
                      Median(folding) * 1e3, "ms");
  vestra::bench::Info("update pass 2000x64KiB, 20 changed: of which rewriting res", Median(fold) * 1e3, "ms");
  vestra::bench::Report("update pass 2000x64KiB, 20 changed, signed, vs curl + CRC-32 + SHA-256",
                        Median(signedPass) / Median(curl), vestra::bench::AtMost, 1.5);
  vestra::bench::Report("update pass 2000x64KiB, 20 changed, signed vs unsigned", Median(signedPass) / Median(plain),
                        vestra::bench::AtMost, 1.15);
}

}  // namespace

BENCHMARK(BM_UpdatePass)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

VESTRA_BENCH_MAIN();
