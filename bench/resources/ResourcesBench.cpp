// Speed of the resource library, each against a baseline measured in the same run:
//
//   frame cost           an engine frame (the Assets update in it) with 10,000 registered,
//                        finished, referenced requests against one with 100 (the passes walk
//                        only the loading lists)                                 at most 2x
//   cached Load          AssetMgr::Load of a cached path against one hash-map lookup  at most 3x
//   asynchronous loads   5,000 assets from 500 bundles with dependencies through
//                        Assets::LoadAssetAsync, against the same bytes loaded straight from the
//                        platform's asynchronous bundle reader, each bundle's assets started as
//                        soon as it is loaded: time                              at most 1.5x
//                        and, for 4,000 assets of 64 KiB from 400 bundles (a load of many frames),
//                        frames at 60 frames per second                          at most 1.5x
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/Ratio.h"
#include "vestra/platform/assets/Bundle.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/resources/AssetMgr.h"
#include "vestra/resources/Assets.h"
#include "vestra/tools/packer/Packer.h"

namespace fs = std::filesystem;
using Tessel::Assets;
using Tessel::AssetType;
using Vestra::Core::AssetMgr;

namespace {

std::string Words(size_t bytes, uint32_t seed) {
  std::string text;
  text.reserve(bytes);
  uint32_t x = seed * 2654435761u + 1;
  while (text.size() < bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    for (int n = 3 + int(x % 6); n-- > 0;) text.push_back(char('a' + (x >> (n * 3)) % 16));
    text.push_back(' ');
  }
  text.resize(bytes);
  return text;
}

// A packed resource folder: `bundles` directories of `perBundle` small text files each; bundle
// i depends on bundle i-1 (a chain cut every 10 bundles) so loads have dependencies.
struct Packed {
  fs::path root;
  std::vector<std::string> paths;
  std::vector<std::string> bundles;
  int perBundle;

  // Assets of `assetBytes` (0: small texts of 200 to 500 bytes) of pseudo-random words, which
  // compress about 3:1 and so are decompressed on the reader's workers.
  Packed(int bundles, int perBundle, size_t assetBytes = 0) : perBundle(perBundle) {
    char pattern[] = "/tmp/vestra-bench-res-XXXXXX";
    root = ::mkdtemp(pattern);
    Tessel::PackOptions options;
    for (int b = 0; b < bundles; ++b) {
      std::string dir = "Assets/B" + std::to_string(b);
      for (int i = 0; i < perBundle; ++i) {
        std::string path = dir + "/a" + std::to_string(i) + ".txt";
        fs::create_directories(root / "src" / dir);
        std::ofstream(root / "src" / path) << (assetBytes == 0 ? std::string(200 + (i % 7) * 50, char('a' + i % 26))
                                                               : Words(assetBytes, uint32_t(b * perBundle + i)));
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
  for (int i = 0; i < requests; ++i) held.push_back(Assets::LoadAsset(packed.paths[i], Tessel::TextAssetType()));
  platform::engine::Engine::RunFrames(1, 1.0 / 60);  // the finished requests leave the loading lists
  for (auto _ : state) {
    platform::engine::Engine::RunFrames(1, 1.0 / 60);  // a whole engine frame, the Assets update in it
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
  for (const auto& p : CachedPaths()) AssetMgr::Load(p, Tessel::TextAssetType());
  size_t i = 0;
  const Tessel::AssetType type = Tessel::TextAssetType();
  for (auto _ : state) {
    auto* object = AssetMgr::Load(CachedPaths()[i++ % CachedPaths().size()], type);
    benchmark::DoNotOptimize(object);
  }
}
BENCHMARK(BM_AssetMgrLoadCached);

// Asynchronous loads of every asset of a 5,000-asset pack, through the library and straight from
// the platform's bundle reader. The timed part issues the loads and runs engine frames until
// everything is loaded; unloading is not timed. Frames are counted in a separate run paced at
// 60 frames per second, as a game runs (an unpaced loop spins frames while the worker reads,
// which counts the loop's speed, not the frames a game would see).
constexpr double kFrame = 1.0 / 60;

Packed& Big() {
  static Packed packed(500, 10);
  return packed;
}

// The frame count needs a load that spans many frames, so that one frame more or less is a
// small part of the figure: 4,000 assets of 64 KiB from 400 bundles, whose decompression keeps
// the reader's two workers busy for a good number of frames at 60 frames per second.
Packed& Many() {
  static Packed packed(400, 10, 64 * 1024);
  return packed;
}

template <class Ops>
bool AllDone(Ops& ops) {
  for (auto& op : ops)
    if (!op->IsDone()) return false;
  return true;
}

// The best plain code can do with the platform's reader: every bundle load started at once, and
// each bundle's asset loads started in the frame its bundle is there (not after all bundles).
struct DirectLoad {
  std::vector<std::shared_ptr<platform::assets::BundleLoadOperation>> bundles;
  std::vector<std::shared_ptr<platform::assets::AssetLoadOperation>> assets;
  std::vector<bool> started;  // per bundle: its asset loads were started
  size_t waiting = 0;         // bundles whose asset loads are not started yet

  void Start(const Packed& packed) {
    for (const auto& name : packed.bundles) bundles.push_back(platform::assets::Bundle::LoadFromFileAsync(packed.out() + name));
    started.assign(bundles.size(), false);
    waiting = bundles.size();
  }
  // One frame's work: start the asset loads of the bundles that are there.
  bool Done(const Packed& packed) {
    for (size_t b = 0; waiting > 0 && b < bundles.size(); ++b) {
      if (started[b] || !bundles[b]->IsDone()) continue;
      auto* bundle = bundles[b]->bundle();
      const size_t first = b * size_t(packed.perBundle);
      for (size_t i = first; i < first + size_t(packed.perBundle); ++i)
        assets.push_back(bundle->LoadAssetAsync(Tessel::FileNameOf(packed.paths[i]), Tessel::TextAssetType()));
      started[b] = true;
      --waiting;
    }
    return waiting == 0 && AllDone(assets);
  }
  void Unload() {
    for (auto& op : bundles) op->bundle()->Unload(true);
  }
};

struct LibraryLoad {
  std::vector<std::shared_ptr<Tessel::AssetRequest>> requests;
  void Start(const Packed& packed) {
    requests.reserve(packed.paths.size());
    for (const auto& path : packed.paths) requests.push_back(Assets::LoadAssetAsync(path, Tessel::TextAssetType()));
  }
  bool Done(const Packed&) { return Assets::loadingAssetCount() == 0; }
  void Unload() {
    for (auto& r : requests) Assets::UnloadAsset(r);
    requests.clear();
    while (Assets::assetCount() + Assets::bundleCount() + Assets::unusedAssetCount() + Assets::unusedBundleCount() > 0) {
      Assets::RemoveUnusedAssets();
      Assets::UpdateAssets();
      Assets::UpdateBundles();
    }
  }
};

template <class Load>
void TimedLoads(benchmark::State& state) {
  Packed& packed = Big();
  ResetAll(packed);
  int64_t frames = 0;
  for (auto _ : state) {
    Load load;
    load.Start(packed);
    while (!load.Done(packed)) {
      platform::engine::Engine::RunFrames(1, kFrame);
      ++frames;
    }
    state.PauseTiming();
    load.Unload();
    state.ResumeTiming();
  }
  state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
}

// Frames until loaded, at 60 frames per second; the median of five runs.
template <class Load>
double PacedFrames() {
  Packed& packed = Many();
  ResetAll(packed);
  std::vector<double> runs;
  for (int run = 0; run < 5; ++run) {
    Load load;
    load.Start(packed);
    int frames = 0;
    for (;;) {
      auto begin = std::chrono::steady_clock::now();
      platform::engine::Engine::RunFrames(1, kFrame);
      ++frames;
      if (load.Done(packed)) break;
      std::this_thread::sleep_until(begin + std::chrono::microseconds(16667));
    }
    load.Unload();
    runs.push_back(frames);
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

void BM_DirectAsyncLoads(benchmark::State& state) { TimedLoads<DirectLoad>(state); }
BENCHMARK(BM_DirectAsyncLoads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibraryAsyncLoads(benchmark::State& state) { TimedLoads<LibraryLoad>(state); }
BENCHMARK(BM_LibraryAsyncLoads)->Unit(benchmark::kMillisecond)->UseRealTime();

// The time target: direct and library loads alternate, nine of each, and the medians are
// compared, so that a change of machine load during the run hits both sides alike.
template <class Load>
double TimedOnce(Packed& packed) {
  Load load;
  auto begin = std::chrono::steady_clock::now();
  load.Start(packed);
  while (!load.Done(packed)) platform::engine::Engine::RunFrames(1, kFrame);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  load.Unload();
  return seconds;
}

void BM_AlternatingLoads(benchmark::State& state) {
  Packed& packed = Big();
  ResetAll(packed);
  std::vector<double> direct, library;
  for (auto _ : state) {
    for (int i = 0; i < 9; ++i) {
      direct.push_back(TimedOnce<DirectLoad>(packed));
      library.push_back(TimedOnce<LibraryLoad>(packed));
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["direct_ms"] = median(direct) * 1e3;
  state.counters["library_ms"] = median(library) * 1e3;
  vestra::bench::Report("asynchronous loads: time vs bundle reader", median(library) / median(direct),
                        vestra::bench::AtMost, 1.5);
}
BENCHMARK(BM_AlternatingLoads)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PacedFrames(benchmark::State& state) {
  double direct = 0, library = 0;
  for (auto _ : state) {
    direct = PacedFrames<DirectLoad>();
    library = PacedFrames<LibraryLoad>();
  }
  state.counters["direct_frames"] = direct;
  state.counters["library_frames"] = library;
  vestra::bench::Report("asynchronous loads: frames vs bundle reader", library / direct, vestra::bench::AtMost, 1.5);
}
BENCHMARK(BM_PacedFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

VESTRA_TARGET_TIME("frame with 10000 finished requests vs 100", "BM_FramePasses/10000", "BM_FramePasses/100",
                   vestra::bench::AtMost, 2.0);
VESTRA_TARGET_TIME("cached AssetMgr.Load vs hash-map lookup", "BM_AssetMgrLoadCached", "BM_HashMapLookup",
                   vestra::bench::AtMost, 3.0);
VESTRA_BENCH_MAIN();
