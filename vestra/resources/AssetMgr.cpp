/*
 * Loads assets, bundles and scenes through Tessel's Assets and keeps the asset and bundle requests
 * in two maps keyed by path. A load first looks for an object already held under its path;
 * otherwise it starts a request, stores it and hands out what it produced. The asynchronous forms
 * do the storing, and complete their LoadResult, in the request's completion callback. Scenes
 * bypass the maps and are polled by a routine. Nothing here locks the maps, so calls and
 * completions must not overlap on different threads.
 */
#include "vestra/resources/AssetMgr.h"

#include "vestra/platform/engine/Routine.h"
#include "vestra/resources/Assets.h"
#include "vestra/services/Log.h"

namespace Vestra::Core {

using Tessel::Assets;
using Tessel::LoadState;
using Tessel::StringMap;

namespace {

struct Caches {
  StringMap<std::shared_ptr<Tessel::AssetRequest>> assets;
  StringMap<std::shared_ptr<Tessel::BundleRequest>> bundles;
};

Caches& C() {
  static Caches* caches = new Caches;  // never destroyed: requests may outlive the engine at exit
  return *caches;
}

// A missing path and a stored null pointer both come back as nullptr, so callers need one test.
// The raw pointer does not keep the request alive: Reset, or a Store under the same path, may free
// it.
template <class Map>
typename Map::mapped_type::element_type* Cached(Map& map, std::string_view path) {
  auto it = map.find(path);
  return it == map.end() ? nullptr : it->second.get();
}

// An existing entry is replaced, which emplace alone would not do. After a failed load the old
// request still sits under the path, and the retry's request has to take its place.
template <class Map, class Value>
void Store(Map& map, std::string_view path, Value value) {
  auto it = map.find(path);
  if (it == map.end()) {
    map.emplace(std::string(path), std::move(value));
  } else {
    it->second = std::move(value);
  }
}

// Polls the scene request every 10 ms of real time; the routine belongs to no behaviour, so a
// single-mode load that replaces every scene does not stop it.
platform::engine::Routine SceneRoutine(std::string path, std::shared_ptr<Tessel::SceneAssetAsyncRequest> request,
                                       std::function<void(float)> loadingCallback,
                                       std::function<void(bool)> finishedCallback) {
  for (;;) {
    // Tested before the first wait, so a request that is already done reports its end without any
    // progress call. Callers must take the end from finishedCallback, not from a last progress
    // value.
    if (request->isDone()) {
      AssetMgr::CheckError(path, *request);
      if (finishedCallback) finishedCallback(request->error().empty());
      co_return;
    }
    if (loadingCallback) loadingCallback(request->progress());
    co_await platform::engine::WaitRealSeconds{0.01};
  }
}

}  // namespace

void AssetMgr::LoadSceneAsync(std::string_view path, bool additive, std::function<void(float)> loadingCallback,
                              std::function<void(bool)> finishedCallback) {
  auto request = Assets::LoadSceneAsync(path, additive);
  // With no request there is nothing to poll, so the failure is reported inside this call, before
  // it returns.
  if (!request) {
    if (finishedCallback) finishedCallback(false);
    return;
  }
  platform::engine::StartRoutine(
      SceneRoutine(std::string(path), std::move(request), std::move(loadingCallback), std::move(finishedCallback)));
}

bool AssetMgr::RuntimeMode() { return Assets::runtimeMode; }
bool AssetMgr::Loggable() { return Assets::loggable; }
void AssetMgr::Loggable(bool value) { Assets::loggable = value; }

StringMap<std::shared_ptr<Tessel::AssetRequest>>& AssetMgr::AssetCache() { return C().assets; }
StringMap<std::shared_ptr<Tessel::BundleRequest>>& AssetMgr::BundleCache() { return C().bundles; }

// Only drops the maps' references; unlike Unload, it calls neither Release nor Unload on the
// requests.
void AssetMgr::Reset() {
  C().assets.clear();
  C().bundles.clear();
}

// A null type falls back to the registry's entry for "Engine.Object".
AssetMgr::AssetType AssetMgr::CheckType(AssetType type) {
  return type ? type : platform::engine::TypeRegistry::Find("Engine.Object");
}

void AssetMgr::CheckError(std::string_view path, AssetRequest& request) {
  // An unfinished request is skipped, so callers may pass one in any state.
  if (!request.isDone()) return;
  std::string error = request.error();
  if (error.empty()) return;
  std::string line = "Error when loading '";
  line.append(path).append("': ").append(error);
  Log::PrintError(line);
}

void AssetMgr::ReleaseAsset(AssetRequest& request) {
  request.Release();
  request.Unload();
}

AssetMgr::Object* AssetMgr::GetAssetFromCache(std::string_view path) {
  AssetRequest* request = Cached(C().assets, path);
  return request ? request->asset.Get() : nullptr;
}

AssetMgr::Bundle* AssetMgr::GetBundleFromCache(std::string_view path) {
  BundleRequest* request = Cached(C().bundles, path);
  return request ? request->loadedBundle() : nullptr;
}

AssetMgr::Object* AssetMgr::Load(std::string_view path, AssetType type) {
  if (Object* cached = GetAssetFromCache(path)) return cached;
  std::shared_ptr<AssetRequest> request = Assets::LoadAsset(path, CheckType(type));
  if (!request) return nullptr;
  CheckError(path, *request);
  // A failed request is stored as well, so that Error and State can answer for the path. Having no
  // object, it does not count as a hit, and the next Load tries again.
  Store(C().assets, path, request);
  return request->asset.Get();
}

// On a cache hit, or when no request could be made, the result is already complete on return.
LoadResult<AssetMgr::Object> AssetMgr::LoadAsync(std::string_view path, AssetType type) {
  LoadResult<Object> result;
  if (Object* cached = GetAssetFromCache(path)) {
    result.Complete(cached);
    return result;
  }
  std::shared_ptr<AssetRequest> request = Assets::LoadAssetAsync(path, CheckType(type));
  if (!request) {
    result.Complete(nullptr);
    return result;
  }
  // The request holds this callback, so capturing a shared_ptr to it would form a cycle that keeps
  // both alive. The path is copied because the caller's view may be gone by completion.
  std::weak_ptr<AssetRequest> weak = request;
  request->completed += [result, weak, key = std::string(path)](AssetRequest& done) mutable {
    CheckError(key, done);
    // Stored before the result completes, so code that runs on completion already finds the
    // request in the cache.
    Store(C().assets, key, weak.lock());
    result.Complete(done.asset.Get());
  };
  return result;
}

void AssetMgr::Unload(std::string_view path, bool ignore) {
  AssetRequest* request = Cached(C().assets, path);
  if (request) {
    ReleaseAsset(*request);
  } else if (!ignore) {
    Log::PrintError("Resource '" + std::string(path) + "' has not loaded yet");
  }
}

AssetMgr::Bundle* AssetMgr::LoadBundle(std::string_view path) {
  if (Bundle* cached = GetBundleFromCache(path)) return cached;
  std::shared_ptr<BundleRequest> request = Assets::LoadBundle(path);
  if (!request) return nullptr;
  CheckError(path, *request);
  Store(C().bundles, path, request);
  return request->loadedBundle();
}

LoadResult<AssetMgr::Bundle> AssetMgr::LoadBundleAsync(std::string_view path) {
  LoadResult<Bundle> result;
  if (Bundle* cached = GetBundleFromCache(path)) {
    result.Complete(cached);
    return result;
  }
  std::shared_ptr<BundleRequest> request = Assets::LoadBundleAsync(path);
  if (!request) {
    result.Complete(nullptr);
    return result;
  }
  std::weak_ptr<BundleRequest> weak = request;
  request->completed += [result, weak, key = std::string(path)](AssetRequest& done) mutable {
    CheckError(key, done);
    Store(C().bundles, key, weak.lock());
    // The callback is handed the base type; the cast holds because it was attached to a
    // BundleRequest.
    result.Complete(static_cast<BundleRequest&>(done).loadedBundle());
  };
  return result;
}

void AssetMgr::UnloadBundle(std::string_view path, bool ignore) {
  BundleRequest* request = Cached(C().bundles, path);
  if (request) {
    ReleaseAsset(*request);
  } else if (!ignore) {
    Log::PrintError("Bundle '" + std::string(path) + "' has not loaded yet");
  }
}

void AssetMgr::RemoveUnusedAssets() { Assets::RemoveUnusedAssets(); }

// An empty string means either no error or no entry for the path; bundle paths are not looked up
// here.
std::string AssetMgr::Error(std::string_view path) {
  AssetRequest* request = Cached(C().assets, path);
  return request ? request->error() : std::string();
}

LoadState AssetMgr::State(std::string_view path) {
  AssetRequest* request = Cached(C().assets, path);
  return request ? request->loadState : LoadState::Init;
}

float AssetMgr::Progress(std::string_view path) {
  AssetRequest* request = Cached(C().assets, path);
  return request ? request->progress() : 0.0f;
}

}  // namespace Vestra::Core
