/*
 * Keeps one shared State of registries and work lists and moves requests through it. An asset or
 * bundle load resolves its name to a key, takes the request registered under it or creates,
 * registers and starts a new one, and counts one reference. The asset and bundle passes then poll
 * the loading lists, which fires the completion handlers. RemoveUnusedAssets moves unreferenced
 * requests from the registries to the unused lists, and a pass unloads them once they are done.
 * Initialize comes before loads that need the manifest.
 */
#include "vestra/resources/Assets.h"

#include <fmt/format.h>

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/resources/Platform.h"
#include "vestra/resources/StringMap.h"
#include "vestra/resources/Registry.h"
#include "vestra/platform/io/Files.h"

namespace Tessel {

using platform::engine::Console;

namespace {

// A request can sit in a registry, to be found by key, and in a loading list, to be polled, at the
// same time. The unused lists keep a collected request alive until its unload has run.
struct State {
  std::string basePath;
  std::string updatePath;
  std::shared_ptr<SceneAssetRequest> runningScene;
  Registry<AssetRequest> assets;
  std::vector<std::shared_ptr<AssetRequest>> loadingAssets;
  std::vector<std::shared_ptr<SceneAssetRequest>> scenes;
  std::vector<std::shared_ptr<AssetRequest>> unusedAssets;
  Registry<BundleRequest> bundles;
  std::vector<std::shared_ptr<BundleRequest>> loadingBundles;
  std::vector<std::shared_ptr<BundleRequest>> unusedBundles;
  std::vector<std::shared_ptr<BundleRequest>> toloadBundles;
  ManifestIndex index;
  // GetDataPath's answer per bundle name: whether the update directory holds the file. Kept
  // until the next Clear (every Initialize) or a change of either directory, so a load call
  // does not ask the file system again for a bundle it has located.
  StringMap<bool> inUpdatePath;
  std::string urlBuffer;  // LoadBundle's registry key, reused
  platform::engine::Ref<Assets> instance;
  bool inAssetPass = false;
  bool inBundlePass = false;
  uint64_t generation = 0;  // bumped by Reset: a pass that sees it change stops at once
};

// Never destroyed: requests may outlive the engine's objects at exit.
State& S() {
  static State* state = new State;
  return *state;
}

// One stable compaction pass over `list`: `keep` decides per entry; entries appended while
// walking are visited too. Stops, leaving the list alone, when Reset ran meanwhile. A request
// that leaves the list has finished, and what waits on it goes on in the next frame: a paced
// frame loop runs that frame at once (Engine::Wake).
template <class T, class Keep>
void Walk(std::vector<T>& list, Keep&& keep) {
  State& s = S();
  const uint64_t generation = s.generation;
  size_t write = 0;
  bool finished = false;
  // The size is read anew on each turn, which is how appended entries get visited. With [A, B, C]
  // and B finished, A stays at 0, C moves to 1 and the list is cut to 2.
  for (size_t read = 0; read < list.size(); ++read) {
    // Moving out leaves null gaps in the list, so nothing called from keep may walk it again;
    // PassGuard sees to that.
    T item = std::move(list[read]);  // held here while its callbacks run (the list may grow)
    bool kept = keep(item);
    // Must come before the write below: Reset has emptied the list, so list[write] may no longer
    // exist.
    if (s.generation != generation) return;
    if (kept) list[write++] = std::move(item);
    else finished = true;
  }
  list.resize(write);
  if (finished) platform::engine::Engine::Wake();
}

// Marks a pass as running for the length of a scope, so a handler that calls Clear cannot start
// the same pass inside itself. Only the guard that found the flag clear resets it; a nested one
// leaves the outer pass marked.
struct PassGuard {
  bool& flag;
  bool entered;
  explicit PassGuard(bool& f) : flag(f), entered(!f) { flag = true; }
  ~PassGuard() {
    if (entered) flag = false;
  }
};

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IsWebBundleUrl(std::string_view url) {
  return StartsWith(url, "http://") || StartsWith(url, "https://") || StartsWith(url, "file://") ||
         StartsWith(url, "ftp://");
}

bool IsWebAssetUrl(std::string_view url) { return IsWebBundleUrl(url) || StartsWith(url, "jar:file://"); }

using platform::io::IsFile;

// GetDataPath without a copy.
const std::string& DataPathOf(State& s, std::string_view bundleName) {
  if (s.updatePath.empty()) return s.basePath;
  auto known = s.inUpdatePath.find(bundleName);
  if (known == s.inUpdatePath.end()) {
    std::string candidate = s.updatePath;
    candidate.append(bundleName);
    // A negative answer is cached too, so a file added to the update directory later is noticed
    // only after the cache is cleared.
    known = s.inUpdatePath.emplace(std::string(bundleName), IsFile(candidate)).first;
  }
  return known->second ? s.updatePath : s.basePath;
}

void AddAssetRequest(const std::shared_ptr<AssetRequest>& request) {
  State& s = S();
  if (!s.assets.Add(request)) {
    // Only Initialize can meet its own key again (a manifest request that someone still holds):
    // the older request is collected so that it still gets unloaded.
    auto old = *s.assets.FindPointer(request->url);
    s.assets.RemoveIf(request->url, old.get());
    s.unusedAssets.push_back(old);
    s.assets.Add(request);
  }
  // Listed even if Load finishes at once, so that the next pass polls it and fires handlers added
  // after the load call returned.
  s.loadingAssets.push_back(request);
  request->Load();
}

// Each dependency goes through LoadBundle, which counts a reference on behalf of this bundle and
// loads the dependency's own list in turn. UnloadDependencies gives these references back. A
// rejected name yields null and is left out.
void LoadDependencies(const std::shared_ptr<BundleRequest>& bundle, std::string_view name, bool async) {
  const std::vector<std::string>* deps = S().index.FindDependencies(name);
  if (!deps || deps->empty()) return;
  const std::vector<std::string> names = *deps;  // LoadBundle may not change the index, but be safe
  for (const std::string& dep : names) {
    auto request = Assets::LoadBundle(dep, async);
    if (request) bundle->dependencies.push_back(std::move(request));
  }
}

void UnloadDependencies(BundleRequest& bundle) {
  auto deps = std::move(bundle.dependencies);
  bundle.dependencies.clear();
  for (auto& dep : deps) dep->Release();
}

}  // namespace

const std::string& Assets::basePath() { return S().basePath; }
// The path must end in a separator, since names are appended directly: '/data/' and 'ui' give
// '/data/ui'.
void Assets::SetBasePath(std::string path) {
  S().basePath = std::move(path);
  S().inUpdatePath.clear();
}
const std::string& Assets::updatePath() { return S().updatePath; }
void Assets::SetUpdatePath(std::string path) {
  S().updatePath = std::move(path);
  S().inUpdatePath.clear();
}

void Assets::Log(std::string_view text) {
  if (!loggable) return;
  std::string line;
  line.reserve(TAG.size() + text.size());
  line.append(TAG).append(text);
  Console::Log(line);
}

std::shared_ptr<ManifestRequest> Assets::Initialize() {
  State& s = S();
  // Reset does not drop the instance, so a later Initialize reuses it instead of adding a second
  // component that would run the passes twice per frame.
  if (!s.instance) {
    auto* holder = platform::engine::SceneObject::Create("Assets");
    s.instance = platform::engine::Ref<Assets>(holder->AddComponent<Assets>());
    platform::engine::SurviveSceneLoads(holder);
  }
  if (s.basePath.empty()) s.basePath = platform_services::PackagedDataPath() + platform_services::DirectorySeparator;
  if (s.updatePath.empty()) s.updatePath = platform_services::WritableDataPath() + platform_services::DirectorySeparator;
  // Runs before the new request is added, because it empties the index that the manifest is to
  // fill.
  Clear();
  Log(fmt::format("Initialize with: runtimeMode={0}\nbasePath：{1}\nupdatePath={2}", runtimeMode ? "True" : "False",
                  s.basePath, s.updatePath));
  auto request = std::make_shared<ManifestRequest>();
  request->url = std::string(ManifestAsset);
  AddAssetRequest(request);
  return request;
}

void Assets::Clear() {
  State& s = S();
  if (s.runningScene) {
    s.runningScene->Release();
    s.runningScene = nullptr;
  }
  // Collecting comes first, so that the two passes can unload what is already done. Requests still
  // referenced stay registered. When Clear is called from inside a pass, that pass's Update call
  // returns at once and its unloading waits for a later frame.
  RemoveUnusedAssets();
  UpdateAssets();
  UpdateBundles();
  s.index.Clear();
  s.inUpdatePath.clear();
}

std::shared_ptr<AssetRequest> Assets::LoadAsset(std::string_view path, AssetType type, bool async) {
  if (path.empty()) {
    Console::LogError("invalid path");
    return nullptr;
  }
  State& s = S();
  // Resolved before the lookup, so two spellings that lead to the same path share one request and
  // one count.
  std::string url = GetExistPath(path);
  if (const auto* found = s.assets.FindPointer(url)) {
    std::shared_ptr<AssetRequest> request = *found;
    request->Retain();
    // Listed again even if it is done: Poll is what fires handlers, and the caller may add one
    // after this returns. A request listed twice still fires each handler once, since Fire empties
    // the handler list.
    s.loadingAssets.push_back(request);
    return request;
  }
  std::shared_ptr<AssetRequest> request;
  const std::string* bundleName = runtimeMode ? s.index.FindBundle(url) : nullptr;
  if (bundleName) {
    if (async) {
      request = std::make_shared<BundleAssetAsyncRequest>(*bundleName);
    } else {
      request = std::make_shared<BundleAssetRequest>(*bundleName);
    }
  } else if (IsWebAssetUrl(url)) {
    request = std::make_shared<WebAssetRequest>();
  } else {
    request = std::make_shared<AssetRequest>();
  }
  request->url = std::move(url);
  request->assetType = type;
  AddAssetRequest(request);
  request->Retain();
  if (loggable) Log(fmt::format("LoadAsset:{0}", request->url));
  return request;
}

void Assets::UnloadAsset(const std::shared_ptr<AssetRequest>& request) {
  if (request) request->Release();
}

std::shared_ptr<BundleRequest> Assets::LoadBundle(std::string_view name, bool async) {
  if (name.empty()) {
    Console::LogError("sheafName == null");
    return nullptr;
  }
  State& s = S();
  // Without active variants no name is remapped: skip the copy.
  std::string remappedStorage;
  std::string_view remapped = name;
  if (!s.index.activeVariants().empty()) {
    remappedStorage = s.index.RemapVariantName(name);
    remapped = remappedStorage;
  }
  if (!ManifestIndex::IsSafeBundleName(remapped)) {
    Console::LogError(fmt::format("{0} is not a valid sheaf name.", remapped));
    return nullptr;
  }
  // The registry key is built in a reused buffer: a bundle that is registered costs no allocation.
  std::string& url = s.urlBuffer;
  url.assign(DataPathOf(s, remapped)).append(remapped);
  if (const auto* found = s.bundles.FindPointer(url)) {
    std::shared_ptr<BundleRequest> request = *found;
    request->Retain();
    s.loadingBundles.push_back(request);
    return request;
  }
  std::shared_ptr<BundleRequest> request;
  const bool web = IsWebBundleUrl(url);
  if (web) {
    request = std::make_shared<WebBundleRequest>();
  } else if (async) {
    request = std::make_shared<BundleAsyncRequest>();
  } else {
    request = std::make_shared<BundleRequest>();
  }
  // Copied out of the shared buffer here, because LoadDependencies below calls LoadBundle again
  // and overwrites it.
  request->url = url;
  // Registered before its dependencies are loaded, so when two bundles name each other the inner
  // call finds this request and the recursion ends.
  s.bundles.Add(request);
  // A synchronous load starts at once, whatever the limit, so that its result does not wait for a
  // later pass.
  if (MAX_BUNDLES_PERFRAME > 0 && (web || async)) {
    s.toloadBundles.push_back(request);
  } else {
    request->Load();
    s.loadingBundles.push_back(request);
    if (loggable) Log("LoadBundle: " + request->url);
  }
  LoadDependencies(request, remapped, async);
  request->Retain();
  return request;
}

void Assets::UnloadBundle(const std::shared_ptr<BundleRequest>& request) {
  if (request) request->Release();
}

std::shared_ptr<SceneAssetAsyncRequest> Assets::LoadSceneAsync(std::string_view path, bool additive) {
  if (path.empty()) {
    Console::LogError("invalid path");
    return nullptr;
  }
  State& s = S();
  std::string url = GetExistPath(path);
  auto request = std::make_shared<SceneAssetAsyncRequest>(url, additive);
  // Gives back the reference counted for the previous main scene, which a later pass unloads if
  // nothing else holds it. Additive scenes are not tracked here, so their owner must call
  // UnloadScene.
  if (!additive) {
    if (s.runningScene) {
      s.runningScene->Release();
      s.runningScene = nullptr;
    }
    s.runningScene = request;
  }
  request->Load();
  request->Retain();
  s.scenes.push_back(request);
  if (loggable) Log(fmt::format("LoadScene:{0}", url));
  return request;
}

void Assets::UnloadScene(const std::shared_ptr<SceneAssetRequest>& request) {
  if (request) request->Release();
}

void Assets::RemoveUnusedAssets() {
  State& s = S();
  s.assets.ForEach([&](const std::shared_ptr<AssetRequest>& request) {
    if (request->IsUnused()) s.unusedAssets.push_back(request);
  });
  // Done after ForEach so the registry does not change while it is walked. The key is then free,
  // and a new load makes a fresh request while the old one waits for its unload. The pointer goes
  // along because the list may hold older requests whose key a newer one has taken.
  for (const auto& request : s.unusedAssets) s.assets.RemoveIf(request->url, request.get());
  s.bundles.ForEach([&](const std::shared_ptr<BundleRequest>& request) {
    if (request->IsUnused()) s.unusedBundles.push_back(request);
  });
  for (const auto& request : s.unusedBundles) s.bundles.RemoveIf(request->url, request.get());
}

std::string Assets::GetDataPath(std::string_view bundleName) { return DataPathOf(S(), bundleName); }

void Assets::UpdateAssets() {
  State& s = S();
  PassGuard guard(s.inAssetPass);
  if (!guard.entered) return;
  Walk(s.loadingAssets, [](const std::shared_ptr<AssetRequest>& request) { return request->Poll(); });
  Walk(s.unusedAssets, [](const std::shared_ptr<AssetRequest>& request) {
    if (!request->isDone()) return true;
    if (loggable) Log(fmt::format("UnloadAsset:{0}", request->url));
    request->Unload();
    return false;
  });
  Walk(s.scenes, [](const std::shared_ptr<SceneAssetRequest>& request) {
    if (request->Poll() || !request->IsUnused()) return true;
    if (loggable) Log(fmt::format("UnloadScene:{0}", request->url));
    request->Unload();
    // The walk over the unused assets is already over, so assets collected here are unloaded by
    // the next asset pass, while collected bundles are reached by the bundle pass that follows in
    // OnUpdate.
    RemoveUnusedAssets();
    return false;
  });
}

void Assets::UpdateBundles() {
  State& s = S();
  PassGuard guard(s.inBundlePass);
  if (!guard.entered) return;
  const int32_t max = MAX_BUNDLES_PERFRAME;
  if (max > 0 && !s.toloadBundles.empty() && s.loadingBundles.size() < static_cast<size_t>(max)) {
    // The limit applies to the length of loadingBundles. With a limit of 2, one bundle loading and
    // two queued, the first is started and the second waits for a later pass.
    for (size_t i = 0; s.loadingBundles.size() < static_cast<size_t>(max) && i < s.toloadBundles.size();) {
      std::shared_ptr<BundleRequest> request = s.toloadBundles[i];
      if (request->loadState != LoadState::Init) {
        ++i;
        continue;
      }
      request->Load();
      s.loadingBundles.push_back(request);
      s.toloadBundles.erase(s.toloadBundles.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  Walk(s.loadingBundles, [](const std::shared_ptr<BundleRequest>& request) { return request->Poll(); });
  Walk(s.unusedBundles, [](const std::shared_ptr<BundleRequest>& request) {
    if (!request->isDone()) return true;
    // A dependency left unused by this is collected by the next RemoveUnusedAssets, so a chain A,
    // B, C takes three such calls, each followed by a bundle pass.
    UnloadDependencies(*request);
    request->Unload();
    if (loggable) Log("UnloadBundle: " + request->url);
    return false;
  });
}

void Assets::OnUpdate() {
  UpdateAssets();
  UpdateBundles();
}

void Assets::Reset() {
  State& s = S();
  ++s.generation;
  // Holds the requests while the lists are emptied, so they live until the loop below unloads
  // them.
  std::vector<std::shared_ptr<AssetRequest>> all;
  s.assets.ForEach([&](const auto& r) { all.push_back(r); });
  s.bundles.ForEach([&](const auto& r) { all.push_back(r); });
  all.insert(all.end(), s.unusedAssets.begin(), s.unusedAssets.end());
  all.insert(all.end(), s.unusedBundles.begin(), s.unusedBundles.end());
  all.insert(all.end(), s.scenes.begin(), s.scenes.end());
  s.runningScene = nullptr;
  s.assets.Clear();
  s.bundles.Clear();
  s.loadingAssets.clear();
  s.unusedAssets.clear();
  s.scenes.clear();
  s.loadingBundles.clear();
  s.unusedBundles.clear();
  s.toloadBundles.clear();
  s.index.Clear();
  s.inUpdatePath.clear();
  for (const auto& request : all) {
    if (request->loadState != LoadState::Unload) request->Unload();
    // Dropped without a Release, as the dependencies are unloaded by this same loop and their
    // counts no longer matter.
    if (auto* bundle = dynamic_cast<BundleRequest*>(request.get())) bundle->dependencies.clear();
  }
  // Settings are restored only after the unloading, because AssetRequest::Unload reads runtimeMode
  // to decide whether to free the object.
  s.basePath.clear();
  s.updatePath.clear();
  runtimeMode = true;
  loggable = true;
  loadDelegate = nullptr;
  MAX_BUNDLES_PERFRAME = 0;
}

// Index operations.
void Assets::OnLoadManifest(const Manifest& manifest) { S().index.OnLoadManifest(manifest); }
void Assets::OnLoadManifest(Manifest&& manifest) { S().index.OnLoadManifest(std::move(manifest)); }
void Assets::AddSearchPath(std::string path) { S().index.AddSearchPath(std::move(path)); }
std::string Assets::GetExistPath(std::string_view path) { return S().index.GetExistPath(path); }
bool Assets::GetBundleName(std::string_view path, std::string& bundleName) {
  bundleName.clear();
  if (!runtimeMode) return false;
  const std::string* found = S().index.FindBundle(path);
  if (!found) return false;
  bundleName = *found;
  return true;
}
std::vector<std::string> Assets::GetAllDependencies(std::string_view bundle) {
  return S().index.GetAllDependencies(bundle);
}
std::string Assets::RemapVariantName(std::string_view name) { return S().index.RemapVariantName(name); }
std::vector<std::string> Assets::GetAllAssetPaths() { return S().index.GetAllAssetPaths(); }

// Inspection.
std::shared_ptr<AssetRequest> Assets::FindAssetRequest(std::string_view url) {
  const auto* found = S().assets.FindPointer(url);
  return found ? *found : nullptr;
}
std::shared_ptr<BundleRequest> Assets::FindBundleRequest(std::string_view url) {
  const auto* found = S().bundles.FindPointer(url);
  return found ? *found : nullptr;
}
// Counts list entries, not distinct requests: a repeated LoadAsset adds its request again, and
// finished ones stay until the next pass.
size_t Assets::loadingAssetCount() { return S().loadingAssets.size(); }
size_t Assets::loadingBundleCount() { return S().loadingBundles.size(); }
size_t Assets::queuedBundleCount() { return S().toloadBundles.size(); }
size_t Assets::unusedAssetCount() { return S().unusedAssets.size(); }
size_t Assets::unusedBundleCount() { return S().unusedBundles.size(); }
size_t Assets::sceneCount() { return S().scenes.size(); }
size_t Assets::assetCount() { return S().assets.size(); }
size_t Assets::bundleCount() { return S().bundles.size(); }
const ManifestIndex& Assets::index() { return S().index; }

}  // namespace Tessel
