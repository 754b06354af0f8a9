// AssetMgr: the facade through which the launcher, the framework's components and the scripts
// load and release assets, bundles and scenes.
//
//   auto* text = AssetMgr::Load("Localization.csv", TextAssetType());  // from the cache once loaded
//   auto result = AssetMgr::LoadAsync("Title.png", Texture2DType());     // awaitable
//   AssetMgr::LoadSceneAsync("Game.scene", false, onProgress, onFinished);
//   AssetMgr::Unload("Localization.csv");    // releases the request and lets the asset go at once
//
// The caches remember, per path exactly as the caller wrote it, the request that served it, so
// a repeated Load of a path whose object is still alive costs one hash lookup and never reaches
// the library. They hold no reference counts of their own and are never emptied (Reset aside).
// Load errors are printed once per load call: "Error when loading '<path>': <error>".
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vestra/resources/AssetRequest.h"
#include "vestra/resources/AssetType.h"
#include "vestra/resources/BundleRequest.h"
#include "vestra/resources/LoadResult.h"
#include "vestra/resources/LoadState.h"
#include "vestra/resources/Platform.h"
#include "vestra/resources/StringMap.h"

namespace Vestra::Core {

class AssetMgr {
 public:
  using AssetRequest = Tessel::AssetRequest;
  using BundleRequest = Tessel::BundleRequest;
  using AssetType = Tessel::AssetType;
  using Object = platform::engine::Object;
  using Bundle = Tessel::Bundle;

  static bool RuntimeMode();
  static bool Loggable();
  static void Loggable(bool value);

  // The loaded object, or nullptr (an empty path, a failed load, a web request not yet done).
  static Object* Load(std::string_view path, AssetType type = nullptr);
  static LoadResult<Object> LoadAsync(std::string_view path, AssetType type = nullptr);
  static void Unload(std::string_view path, bool ignore = false);

  // Runs as a routine: `loadingCallback` gets the progress every 10 ms of real time until the
  // scene request is done, then `finishedCallback` gets whether it ended without an error.
  static void LoadSceneAsync(std::string_view path, bool additive, std::function<void(float)> loadingCallback = {},
                             std::function<void(bool)> finishedCallback = {});

  static Bundle* LoadBundle(std::string_view path);
  static LoadResult<Bundle> LoadBundleAsync(std::string_view path);
  static void UnloadBundle(std::string_view path, bool ignore = false);

  static void RemoveUnusedAssets();

  // About the request cached for `path`: "" / Init / 0 when there is none.
  static std::string Error(std::string_view path);
  static Tessel::LoadState State(std::string_view path);
  static float Progress(std::string_view path);

  static Object* GetAssetFromCache(std::string_view path);
  static Bundle* GetBundleFromCache(std::string_view path);
  static AssetType CheckType(AssetType type);
  static void CheckError(std::string_view path, AssetRequest& request);
  static void ReleaseAsset(AssetRequest& request);

  static Tessel::StringMap<std::shared_ptr<AssetRequest>>& AssetCache();
  static Tessel::StringMap<std::shared_ptr<BundleRequest>>& BundleCache();

  // Shutdown and tests: empties both caches.
  static void Reset();
};

}  // namespace Vestra::Core
