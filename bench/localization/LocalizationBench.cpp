// Localization::GetString from native code costs at most 1.5x a lookup of the same key in an
// unordered_map<std::string, std::string> (the table's own form, without its rules).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/Ratio.h"
#include "vestra/localization/Localization.h"
#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/prefs/Preferences.h"
#include "vestra/resources/AssetMgr.h"
#include "vestra/resources/Assets.h"

namespace {

constexpr int kKeys = 1000;

// Filled by Prepare in step with plain(). Both benchmarks walk it in the same order, so they look
// up the same sequence of keys.
std::vector<std::string>& keys() {
  static std::vector<std::string> k;
  return k;
}
std::unordered_map<std::string, std::string>& plain() {
  static std::unordered_map<std::string, std::string> m;
  return m;
}

void BM_HashMapLookup(benchmark::State& state) {
  auto& m = plain();
  auto& k = keys();
  size_t i = 0;
  for (auto _ : state) {
    // The result of find is used unchecked: Prepare puts each key into both containers, and must
    // have run first.
    const std::string& text = m.find(k[i])->second;
    benchmark::DoNotOptimize(text.data());
    if (++i == k.size()) i = 0;
  }
}

void BM_GetString(benchmark::State& state) {
  auto& k = keys();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& text = Vestra::Core::Localization::GetString(k[i]);
    benchmark::DoNotOptimize(text.data());
    if (++i == k.size()) i = 0;
  }
}

BENCHMARK(BM_HashMapLookup);
BENCHMARK(BM_GetString);

void Prepare() {
  std::string csv = "key,zh-cn,en-us\n";
  for (int i = 0; i < kKeys; ++i) {
    // For i = 40 this gives "ui.screen3.label40". The label number alone keeps the keys unique.
    std::string key = "ui.screen" + std::to_string(i % 37) + ".label" + std::to_string(i);
    std::string text = "Text number " + std::to_string(i) + " of the screen";
    csv += key + ",文本" + std::to_string(i) + "," + text + "\n";
    keys().push_back(key);
    plain().emplace(key, text);
  }
  platform::engine::Engine::Reset();
  // The process id keeps concurrent runs apart. The directory is set before any Localization call,
  // and main deletes it at the end.
  auto prefs = std::filesystem::temp_directory_path() / ("vestra-bench-localization-" + std::to_string(getpid()));
  platform::prefs::Preferences::SetDirectory(prefs);
  Tessel::Assets::runtimeMode = false;
  // Captures csv by value because the delegate outlives this function. Any other path yields
  // nullptr.
  Tessel::Assets::loadDelegate = [csv](const std::string& path, Tessel::AssetType) -> platform::engine::Object* {
    return path == "Localization.csv" ? platform::engine::NewObject<platform::assets::TextAsset>("L", std::vector<std::uint8_t>(csv.begin(), csv.end()))
                                      : nullptr;
  };
  Vestra::Core::Localization::ChangeLanguage("en-us");
  Vestra::Core::Localization::Init();
  // plain() holds the en-us column, so this expects "Text number 5 of the screen". A failed load
  // or another language aborts here, before a wrong lookup is timed.
  if (Vestra::Core::Localization::GetString(keys()[5]) != plain()[keys()[5]]) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  Prepare();
  vestra::bench::Target("localization GetString vs hash-map lookup", "BM_GetString", "BM_HashMapLookup",
                        vestra::bench::Metric::Time, vestra::bench::AtMost, 1.5);
  int status = vestra::bench::RunBenchmarks(argc, argv);
  // Deletes the preferences directory recursively once the benchmarks are done. This relies on
  // Prepare having redirected it to the temporary path; without that, the directory in use by
  // default would be removed.
  std::filesystem::remove_all(platform::prefs::Preferences::file().parent_path());
  return status;
}
