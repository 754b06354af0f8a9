// An update pass that takes patches (docs/patches.md) against the same pass taking the whole
// files, both from a local nginx with the shipped site configuration, in this run:
//
//   pass with patches vs pass with whole files (usePatches = false)      target: at most 1.0x
//
// Version 1 installed: 8 bundles of 16 incompressible 64 KiB assets (1 MiB each) in "res".
// Version 2 changes one asset in each of 4 bundles and is packed with patches from version 1, so
// the pass fetches 4 patches of about 64 KiB (and the patch list) instead of 4 MiB of bundles, and
// the manifest whole. At loopback speed patches do not pay off in time; they must not cost it
// either. Each round starts from a fresh copy of version 1's "ver" and "res"; the medians of 15
// rounds, taking turns, are compared.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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
#include "vestra/tools/packer/Patches.h"
#include "vestra/updater/MessageBox.h"
#include "vestra/updater/Updater.h"
#include "vestra/update/Versions.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::engine::Engine;

void Fail(const std::string& why) {
  std::fprintf(stderr, "bench_patch_pass: %s\n", why.c_str());
  std::exit(2);
}

struct Site {
  vestra::test::TempDir dir;
  fs::path v1, v2, served;
  std::unique_ptr<vestra::test::NginxServer> nginx;

  Site() {
    platform::engine::ConsoleCapture quiet;
    const fs::path src = dir / "src";
    for (int b = 0; b < 8; ++b)
      for (int a = 0; a < 16; ++a)
        vestra::test::WriteFile(src / ("Assets/B" + std::to_string(b) + "/a" + std::to_string(a) + ".bytes"),
                                vestra::bench::RandomBytes(64 << 10, uint64_t(b * 100 + a)));
    v1 = dir / "v1";
    v2 = dir / "v2";
    Pack(src, v1, 1);
    for (int b = 0; b < 8; b += 2)
      vestra::test::WriteFile(src / ("Assets/B" + std::to_string(b) + "/a5.bytes"), vestra::bench::RandomBytes(64 << 10, uint64_t(9000 + b)));
    Pack(src, v2, 2);
    if (Tessel::WritePatches(v2.string(), {v1.string()}).listBytes <= 0) Fail("version 2 has no patches");
    served = dir / "served";
    fs::create_directories(served / "hot/DLC");
    fs::copy(v2, served / "hot/DLC/Linux", fs::copy_options::recursive);
    nginx = std::make_unique<vestra::test::NginxServer>(served);
  }
  static void Pack(const fs::path& src, const fs::path& out, int version) {
    auto packed = Tessel::Pack(src.string(), out.string());
    Tessel::Versions::BuildVersions(out.string(), packed.bundles, version);
  }
};

Site& TheSite() {
  static Site site;
  return site;
}

// One pass from the installed version 1 to the served version 2, on a real-time engine loop
// running as fast as it can; seconds from the first frame to the hand-over.
double PassSeconds(const fs::path& data, bool patches, int64_t* patched) {
  Site& site = TheSite();
  fs::remove_all(data);
  fs::create_directories(data / "DLC");
  for (const char* name : {"ver", "res"}) fs::copy_file(site.v1 / name, data / "DLC" / name);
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
  platform::engine::ConsoleCapture quiet;

  bool done = false;
  Tessel::Updater::OnAssetsInitialized = [&](const std::string&, std::function<void(float)>) { done = true; };
  const auto begin = Clock::now();
  auto* object = platform::engine::SceneObject::Create("Updater");
  auto* updater = object->AddComponent<Tessel::Updater>();
  auto* downloader = object->AddComponent<Tessel::Downloader>();
  object->AddComponent<Tessel::NetworkMonitor>();
  updater->baseURL = site.nginx->Url("/hot/DLC/");
  updater->usePatches = patches;
  while (!done) {
    Engine::Frame();
    if (!MessageBox::showed().empty()) Fail("the pass asked: " + MessageBox::showed().front()->content());
    if (Clock::now() - begin > std::chrono::minutes(2)) Fail("the pass did not finish");
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  *patched = 0;
  for (const auto& d : downloader->downloads()) *patched += d->patched ? 1 : 0;
  if (vestra::test::ReadFile(data / "DLC/ver") != vestra::test::ReadFile(site.v2 / "ver")) Fail("version 2 is not installed");
  Tessel::Updater::OnAssetsInitialized = nullptr;
  MessageBox::Dispose();
  Engine::Reset();
  Tessel::Assets::Reset();
  Vestra::Core::AssetMgr::Reset();
  Tessel::Versions::Reset();
  return seconds;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_PatchPass(benchmark::State& state) {
  TheSite();
  vestra::test::TempDir out;
  std::vector<double> whole, patched;
  int64_t count = 0, none = 0;
  for (auto _ : state) {
    for (int round = 0; round < 15; ++round) {
      if (round % 2) whole.push_back(PassSeconds(out / "whole", false, &none));
      patched.push_back(PassSeconds(out / "patched", true, &count));
      if (round % 2 == 0) whole.push_back(PassSeconds(out / "whole", false, &none));
      if (count != 4) Fail("the pass took " + std::to_string(count) + " patches, not 4");
      if (none != 0) Fail("the whole-file pass took patches");
    }
  }
  vestra::bench::Info("update pass 8x1MiB, 4 changed: whole files", Median(whole) * 1e3, "ms");
  vestra::bench::Info("update pass 8x1MiB, 4 changed: patches", Median(patched) * 1e3, "ms");
  vestra::bench::Report("update pass taking patches vs taking whole files, loopback nginx",
                        Median(patched) / Median(whole), vestra::bench::AtMost, 1.0);
}

}  // namespace

BENCHMARK(BM_PatchPass)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

VESTRA_BENCH_MAIN();
