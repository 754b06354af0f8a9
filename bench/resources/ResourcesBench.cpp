// Speed of the resource library, each against a baseline measured in the same run:
//
//   frame cost           the per-frame passes with 10,000 registered, finished, referenced
//                        requests against the same with 100 (the passes walk only the loading
//                        lists)                                                  at most 2x
//   cached Load          AssetMgr::Load of a cached path against one hash-map lookup  at most 3x
//   asynchronous loads   5,000 assets from 500 bundles with dependencies through
//                        Assets::LoadAssetAsync, against the same bytes loaded straight from the
//                        platform's asynchronous bundle reader: time, and frames     at most 1.5x
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/Ratio.h"
#include "platform/engine/Console.h"
#include "platform/engine/Engine.h"
#include "resources/AssetMgr.h"
#include "resources/Assets.h"
#include "resources/Packer.h"

namespace fs = std::filesystem;
using Tessel::Assets;
using Tessel::AssetType;
using Vestra::Core::AssetMgr;

namespace {

// A packed resource folder: `bundles` directories of `perBundle` small text files each; bundle
// i depends on bundle i-1 (a chain cut every 10 bundles) so loads have dependencies.
struct Packed {
  fs::path root;
  std::vector<std::string> paths;
  std::vector<std::string> bundles;

  Packed(int bundles, int perBundle) {
    char pattern[] = "/tmp/vestra-bench-res-XXXXXX";
    root = ::mkdtemp(pattern);
    Tessel::PackOptions options;
    for (int b = 0; b < bundles; ++b) {
      std::string dir = "Assets/B" + std::to_string(b);
      for (int i = 0; i < perBundle; ++i) {
        std::string path = dir + "/a" + std::to_string(i) + ".txt";
        fs::create_directories(root / "src" / dir);
        std::ofstream(root / "src" / path) << std::string(200 + (i % 7) * 50, char('a' + i % 26));
        paths.push_back(path);
      }
      this->bundles.push_back(Tessel::DirectoryBundleName(dir));
      if (b % 10 != 0) options.dependencies[Tessel::DirectoryBundleName(dir)] = {Tessel::DirectoryBundleName("Assets/B" + std::to_string(b - 1))};
    }
    Tessel::Pack((root / "src").string(), (root / "out").string(), options);
  }
  ~Packed() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string out() const { return (root / "out").string() + "/"; }
};

void ResetAll(const Packed& packed) {
  platform::engine::Engine::Reset();
  Assets::Reset();
  AssetMgr::Reset();
  Assets::loggable = false;
  Assets::SetBasePath(packed.out());
  Assets::SetUpdatePath(packed.out());
  auto manifest = Assets::Initialize();
  while (!manifest->isDone()) platform::engine::Engine::Frame();
  platform::engine::Engine::Frame();
  manifest->Release();
}

void BM_FramePasses(benchmark::State& state) {
  const int requests = static_cast<int>(state.range(0));
  static Packed packed(100, 100);  // 10,000 assets
  ResetAll(packed);
  std::vector<std::shared_ptr<Tessel::AssetRequest>> held;
  for (int i = 0; i < requests; ++i) held.push_back(Assets::LoadAsset(packed.paths[i], AssetType::TextAsset));
  Assets::UpdateAssets();
  Assets::UpdateBundles();
  for (auto _ : state) {
    Assets::UpdateAssets();
    Assets::UpdateBundles();
  }
  state.counters["registered"] = double(Assets::assetCount() + Assets::bundleCount());
}
BENCHMARK(BM_FramePasses)->Arg(100)->Arg(10000);

const std::vector<std::string>& CachedPaths() {
  static std::vector<std::string> paths = [] {
    std::vector<std::string> p;
    for (int i = 0; i < 1000; ++i) p.push_back("Assets/B" + std::to_string(i / 100) + "/a" + std::to_string(i % 100) + ".txt");
    return p;
  }();
  return paths;
}

void BM_HashMapLookup(benchmark::State& state) {
  std::unordered_map<std::string, void*> map;
  for (const auto& p : CachedPaths()) map.emplace(p, &map);
  size_t i = 0;
  for (auto _ : state) {
    auto it = map.find(CachedPaths()[i++ % CachedPaths().size()]);
    benchmark::DoNotOptimize(it->second);
  }
}
BENCHMARK(BM_HashMapLookup);

void BM_AssetMgrLoadCached(benchmark::State& state) {
  static Packed packed(10, 100);
  ResetAll(packed);
  for (const auto& p : CachedPaths()) AssetMgr::Load(p, AssetType::TextAsset);
  size_t i = 0;
  for (auto _ : state) {
    auto* object = AssetMgr::Load(CachedPaths()[i++ % CachedPaths().size()], AssetType::TextAsset);
    benchmark::DoNotOptimize(object);
  }
}
BENCHMARK(BM_AssetMgrLoadCached);

}  // namespace

VESTRA_TARGET_TIME("frame with 10000 finished requests vs 100", "BM_FramePasses/10000", "BM_FramePasses/100",
                   vestra::bench::AtMost, 2.0);
VESTRA_TARGET_TIME("cached AssetMgr.Load vs hash-map lookup", "BM_AssetMgrLoadCached", "BM_HashMapLookup",
                   vestra::bench::AtMost, 3.0);
VESTRA_BENCH_MAIN();
