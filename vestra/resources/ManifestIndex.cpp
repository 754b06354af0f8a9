/*
 * Answers which bundle holds an asset and which bundles that one needs, from manifests that are
 * checked on arrival and indexed later. Load reports bad records, keeps the active variants and
 * queues the manifest; Build empties the queue through Insert when a table is first read. Because
 * Build runs inside const lookups, the tables and the queue are mutable. The tables hold views and
 * pointers into _bundleNames and _paths, so those two must keep their text in place for as long as
 * the tables refer to it.
 */
#include "vestra/resources/ManifestIndex.h"

#include <algorithm>
#include <climits>
#include <fmt/format.h>

#include "vestra/platform/engine/Console.h"

namespace Tessel {

using platform::engine::Console;

namespace {

// The text up to the first "." and the text between the first and the second ".".
std::string_view FirstPart(std::string_view text) { return text.substr(0, text.find('.')); }

// 'ui.hd.x' gives 'hd' and 'ui' gives an empty view. Without a second dot, find returns npos and
// substr runs to the end.
std::string_view SecondPart(std::string_view text) {
  size_t dot = text.find('.');
  if (dot == std::string_view::npos) return {};
  text.remove_prefix(dot + 1);
  return text.substr(0, text.find('.'));
}

}  // namespace

bool ManifestIndex::IsSafeBundleName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
  if (name.find(':') != std::string_view::npos) return false;  // no drive letters or schemes
  size_t start = 0;
  // The <= lets a trailing slash produce one last empty segment: for 'a/' start becomes 2, equal
  // to the size, and the name is refused.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view segment = name.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

// Load takes its argument apart, so this overload hands it a copy and leaves the caller's manifest
// whole.
void ManifestIndex::OnLoadManifest(const Manifest& manifest) { Load(Manifest(manifest)); }

void ManifestIndex::OnLoadManifest(Manifest&& manifest) { Load(std::move(manifest)); }

// The manifest is checked now (every error line at once, in the order of its records) and its
// tables are made when a lookup first needs them (Build): a start that looks nothing up makes
// none.
void ManifestIndex::Load(Manifest&& manifest) {
  for (const std::string& variant : manifest.activeVariants) {
    if (variant.find('.') == std::string::npos) {
      Console::LogError(fmt::format("{0} is not a variant name (base.variant).", variant));
      continue;
    }
    // Variants are stored right away because RemapVariantName reads them without calling Build.
    _activeVariants.push_back(variant);
  }
  const auto& bundles = manifest.bundles;
  const int32_t bundleCount = static_cast<int32_t>(bundles.size());
  std::vector<bool> usable(bundles.size());
  // All names are judged before any dependency is looked at, since bundle 0 may depend on bundle
  // 3.
  for (size_t i = 0; i < bundles.size(); ++i) {
    usable[i] = IsSafeBundleName(bundles[i].name);
    if (!usable[i]) Console::LogError(fmt::format("{0} is not a valid sheaf name.", bundles[i].name));
  }
  for (size_t i = 0; i < bundles.size(); ++i) {
    if (!usable[i]) continue;
    // This only reports; the bad index stays in the record, and Insert repeats the test to leave
    // it out.
    for (int32_t dep : bundles[i].deps)
      if (dep < 0 || dep >= bundleCount || !usable[dep])
        Console::LogError(fmt::format("{0} dependency {1} not exist.", bundles[i].name, dep));
  }
  const int32_t dirCount = static_cast<int32_t>(manifest.dirs.size());
  for (const AssetRef& asset : manifest.assets) {
    if (asset.dir < 0 || asset.dir >= dirCount)
      Console::LogError(fmt::format("{0} dir {1} not exist.", asset.name, asset.dir));
    else if (asset.bundle < 0 || asset.bundle >= bundleCount)
      Console::LogError(fmt::format("{0}/{1} bundle {2} not exist.", manifest.dirs[asset.dir], asset.name, asset.bundle));
  }
  _pending.push_back(std::move(manifest));
}

void ManifestIndex::Build() const {
  if (_pending.empty()) return;
  // The queue is emptied before the work starts, so later lookups return at the first line. A
  // moved-from vector has no guaranteed content, hence the explicit clear.
  std::vector<Manifest> pending = std::move(_pending);
  _pending.clear();
  for (Manifest& manifest : pending) Insert(manifest);
}

// The tables of a checked manifest, in the order Load checked it (what it reported is skipped);
// its bundle names are taken, not copied.
void ManifestIndex::Insert(Manifest& manifest) const {
  auto& bundles = manifest.bundles;
  const int32_t bundleCount = static_cast<int32_t>(bundles.size());
  std::vector<bool> usable(bundles.size());
  _bundleToDependencies.reserve(_bundleToDependencies.size() + bundles.size());
  _assetToBundles.reserve(_assetToBundles.size() + manifest.assets.size());
  // This has to finish before the next loop moves the names out of the bundles.
  for (size_t i = 0; i < bundles.size(); ++i) usable[i] = IsSafeBundleName(bundles[i].name);
  // Each usable bundle's name, kept once; the tables point at it.
  std::vector<const std::string*> names(bundles.size(), nullptr);
  // A deque keeps its elements where they are when it grows at the end. In a vector, growth would
  // move the strings, and the views into them would dangle. The names are all stored before the
  // dependencies are resolved, as a dependency may come later in the list.
  for (size_t i = 0; i < bundles.size(); ++i)
    if (usable[i]) names[i] = &_bundleNames.emplace_back(std::move(bundles[i].name));
  for (size_t i = 0; i < bundles.size(); ++i) {
    if (!usable[i]) continue;
    std::vector<std::string> deps;
    deps.reserve(bundles[i].deps.size());
    for (int32_t dep : bundles[i].deps)
      if (dep >= 0 && dep < bundleCount && usable[dep]) deps.push_back(*names[dep]);
    // A bundle named again by a later manifest gets the new dependency list.
    _bundleToDependencies.insert_or_assign(std::string_view(*names[i]), std::move(deps));
  }

  // The paths ("<dir>/<name>") of this manifest's assets, in one block.
  const int32_t dirCount = static_cast<int32_t>(manifest.dirs.size());
  // 'Assets/UI' with 'Title.png' takes 9 + 1 + 9 = 19 characters, without a terminator. Assets
  // skipped below for their bundle are counted too, so the block may be larger than needed but not
  // smaller.
  size_t room = 0;
  for (const AssetRef& asset : manifest.assets)
    if (asset.dir >= 0 && asset.dir < dirCount) room += manifest.dirs[asset.dir].size() + 1 + asset.name.size();
  char* next = nullptr;
  // Growing _paths moves the owning pointers, not the blocks, so views into earlier blocks hold.
  // With no room needed `next` stays null, which is fine because each asset then fails the
  // directory test below.
  if (room > 0) next = _paths.emplace_back(std::make_unique_for_overwrite<char[]>(room)).get();
  for (const AssetRef& asset : manifest.assets) {
    if (asset.dir < 0 || asset.dir >= dirCount || asset.bundle < 0 || asset.bundle >= bundleCount) continue;
    if (!usable[asset.bundle]) continue;
    const std::string& dir = manifest.dirs[asset.dir];
    char* path = next;
    next = std::copy(dir.begin(), dir.end(), next);
    *next++ = '/';
    next = std::copy(asset.name.begin(), asset.name.end(), next);
    // When two manifests list the same path, the later one decides the bundle.
    _assetToBundles.insert_or_assign(std::string_view(path, size_t(next - path)), names[asset.bundle]);
  }
}

std::string ManifestIndex::GetExistPath(std::string_view path) const {
  Build();
  if (_assetToBundles.find(path)) return std::string(path);
  std::string candidate;
  for (const std::string& prefix : _searchPaths) {
    candidate.clear();
    candidate.reserve(prefix.size() + 1 + path.size());
    // Paths are compared as plain text: prefix 'Assets/UI' and 'Title.png' give
    // 'Assets/UI/Title.png', while a prefix ending in '/' would give a double slash.
    candidate.append(prefix).append("/").append(path);
    if (_assetToBundles.find(candidate)) return candidate;
  }
  std::string message = "资源没有收集打包";
  message.append(path);
  Console::LogError(message);
  return std::string(path);
}

const std::string* ManifestIndex::FindBundle(std::string_view path) const {
  Build();
  const std::string* const* bundle = _assetToBundles.find(path);
  // The table stores a pointer to the name, so the result points into _bundleNames and lasts until
  // Clear.
  return bundle ? *bundle : nullptr;
}

std::vector<std::string> ManifestIndex::GetAllDependencies(std::string_view bundle) const {
  const auto* deps = FindDependencies(bundle);
  return deps ? *deps : std::vector<std::string>{};
}

const std::vector<std::string>* ManifestIndex::FindDependencies(std::string_view bundle) const {
  Build();
  return _bundleToDependencies.find(bundle);
}

std::string ManifestIndex::RemapVariantName(std::string_view name) const {
  if (_activeVariants.empty()) return std::string(name);
  const std::string_view base = FirstPart(name);
  int bestFit = INT_MAX;
  int bestIndex = -1;
  for (size_t i = 0; i < _activeVariants.size(); ++i) {
    const std::string& entry = _activeVariants[i];
    if (FirstPart(entry) != base) continue;
    const std::string_view variant = SecondPart(entry);
    // One below the starting bestFit, so an entry that merely shares the base is still taken, yet
    // can be told apart from finding no entry at all.
    int found = INT_MAX - 1;
    for (size_t j = 0; j < _activeVariants.size(); ++j) {
      if (_activeVariants[j] == variant) {
        found = static_cast<int>(j);
        break;
      }
    }
    // The strict comparison keeps the earlier entry on a tie.
    if (found < bestFit) {
      bestFit = found;
      bestIndex = static_cast<int>(i);
    }
  }
  // bestFit can hold this value only after an entry was taken, so bestIndex is valid here.
  if (bestFit == INT_MAX - 1) {
    Console::LogWarning("Ambiguous asset bundle variant chosen because there was no matching active variant: " +
                        _activeVariants[bestIndex]);
  }
  return bestIndex != -1 ? _activeVariants[bestIndex] : std::string(name);
}

std::vector<std::string> ManifestIndex::GetAllAssetPaths() const {
  Build();
  std::vector<std::string> paths;
  paths.reserve(_assetToBundles.size());
  // Each view is copied into a string of its own, so the result outlives Clear.
  for (const auto& [path, bundle] : _assetToBundles.entries()) paths.emplace_back(path);
  return paths;
}

void ManifestIndex::Clear() {
  _searchPaths.clear();
  _activeVariants.clear();
  // The tables go before the names and paths they point into. Dropping _pending as well keeps a
  // manifest that was queued earlier from reappearing at the next lookup.
  _assetToBundles.clear();
  _bundleToDependencies.clear();
  _bundleNames.clear();
  _paths.clear();
  _pending.clear();
}

size_t ManifestIndex::assetCount() const {
  // Builds first so that manifests still in the queue are counted.
  Build();
  return _assetToBundles.size();
}

}  // namespace Tessel
