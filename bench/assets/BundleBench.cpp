// Loading many small text assets from bundles against reading the same bytes with plain reads.
//
// Fixture: 100 bundles of 100 small text assets each (64..255 bytes, stored raw), 10,000 assets.
//   BM_PlainReads        what plain code does best, as the bundle reader does: open each bundle
//                        file, read it whole in one read, close, and copy every asset's bytes
//                        into a buffer of its own
//   BM_BundleLoads       Bundle::LoadFromFile, LoadAsset<TextAsset> for every asset
// Both keep what they loaded until the end of the iteration; releasing it (Unload(true), freeing
// the buffers) is not timed, as it is not loading.
//   BM_LooseFileReads    the same bytes as 10,000 loose files: open, read, close (for reference)
//   BM_CompressedLoads   the same texts grown to 2-4 KiB, zstd-compressed, loaded from bundles
//   BM_RawLargeLoads     those larger texts stored raw (does compression pay on load?)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/Ratio.h"
#include "vestra/platform/assets/Bundle.h"
#include "vestra/platform/assets/BundleWriter.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Engine.h"

using namespace platform::assets;

namespace {

constexpr int kBundles = 100;
constexpr int kPerBundle = 100;

struct Fixture {
  std::string dir;
  std::vector<std::string> small, large, raw;  // bundle paths
  std::vector<std::string> names;              // asset names, the same in every bundle
  std::vector<std::string> loose;              // loose file paths
  std::vector<std::vector<std::pair<uint64_t, uint64_t>>> ranges;  // per small bundle: file offset, size

  Fixture() {
    platform::engine::Engine::Reset();
    dir = (std::filesystem::temp_directory_path() / ("vestra-bench-assets-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir + "/loose");
    std::mt19937 gen(42);
    const std::string words[] = {"gold", "card", "deck", "hero", "rune", "mana", "fire", "moon"};
    auto text = [&](size_t length) {
      std::string s;
      while (s.size() < length) s += words[gen() % 8] + " ";
      s.resize(length);
      return s;
    };
    for (int i = 0; i < kPerBundle; ++i) names.push_back("Assets/Text/t" + std::to_string(i) + ".txt");
    for (int b = 0; b < kBundles; ++b) {
      BundleWriter w, big, bigRaw(BundleWriter::Options{.compress = false});
      for (int i = 0; i < kPerBundle; ++i) {
        std::string t = text(64 + gen() % 192);
        w.AddText(names[i], t);
        std::string l = text(2048 + gen() % 2048);
        big.AddText(names[i], l);
        bigRaw.AddText(names[i], l);
        std::string path = dir + "/loose/" + std::to_string(b) + "_" + std::to_string(i) + ".txt";
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(t.data(), 1, t.size(), f);
        fclose(f);
        loose.push_back(path);
      }
      small.push_back(dir + "/s" + std::to_string(b) + ".bundle");
      large.push_back(dir + "/l" + std::to_string(b) + ".bundle");
      raw.push_back(dir + "/r" + std::to_string(b) + ".bundle");
      w.WriteTo(small.back());
      big.WriteTo(large.back());
      bigRaw.WriteTo(raw.back());
      auto file = BundleFile::Open(small.back(), 0).value();
      std::vector<std::pair<uint64_t, uint64_t>> r;
      uint64_t content = file->length();
      for (const AssetEntry& e : file->entries()) content -= e.storedSize;
      for (const AssetEntry& e : file->entries()) r.emplace_back(content + e.offset, e.size);
      ranges.push_back(std::move(r));
    }
    uint64_t packed = 0, plain = 0;
    for (int b = 0; b < kBundles; ++b) {
      packed += std::filesystem::file_size(large[b]);
      plain += std::filesystem::file_size(raw[b]);
    }
    vestra::bench::Info("zstd bundles of 2-4 KiB texts, size vs raw", double(packed) / double(plain), "x");
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Both sides keep what they loaded until the iteration ends; freeing it is not timed.
void BM_PlainReads(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<std::vector<uint8_t>> kept;
  kept.reserve(kBundles * kPerBundle);
  for (auto _ : state) {
    for (int b = 0; b < kBundles; ++b) {
      int fd = ::open(f.small[b].c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      ::fstat(fd, &st);
      std::vector<uint8_t> whole(size_t(st.st_size));
      if (::read(fd, whole.data(), whole.size()) != ssize_t(whole.size())) state.SkipWithError("short read");
      ::close(fd);
      for (auto [offset, size] : f.ranges[b]) kept.emplace_back(whole.begin() + ptrdiff_t(offset),
                                                               whole.begin() + ptrdiff_t(offset + size));
    }
    state.PauseTiming();
    kept.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBundles * kPerBundle);
}

void LoadAll(benchmark::State& state, const std::vector<std::string>& bundles) {
  Fixture& f = fixture();
  std::vector<Bundle*> loaded;
  for (auto _ : state) {
    size_t total = 0;
    for (const std::string& path : bundles) {
      Bundle* bundle = Bundle::LoadFromFile(path).value();
      for (const std::string& name : f.names) total += bundle->LoadAsset<TextAsset>(name).value()->text().size();
      loaded.push_back(bundle);
    }
    benchmark::DoNotOptimize(total);
    state.PauseTiming();
    for (Bundle* b : loaded) b->Unload(true);
    loaded.clear();
    platform::engine::Engine::RunFrames(1, 0.01);  // the engine frees dead objects at the end of a frame
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBundles * kPerBundle);
}

void BM_BundleLoads(benchmark::State& state) { LoadAll(state, fixture().small); }
void BM_CompressedLoads(benchmark::State& state) { LoadAll(state, fixture().large); }
void BM_RawLargeLoads(benchmark::State& state) { LoadAll(state, fixture().raw); }

void BM_LooseFileReads(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    size_t total = 0;
    for (const std::string& path : f.loose) {
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      std::vector<uint8_t> bytes(256);
      total += size_t(::read(fd, bytes.data(), bytes.size()));
      ::close(fd);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kBundles * kPerBundle);
}

}  // namespace

BENCHMARK(BM_PlainReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BundleLoads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LooseFileReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawLargeLoads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressedLoads)->Unit(benchmark::kMillisecond);

VESTRA_TARGET_TIME("10,000 small text assets from bundles vs plain reads", "BM_BundleLoads", "BM_PlainReads",
                   vestra::bench::AtMost, 2.0);

VESTRA_BENCH_MAIN();
