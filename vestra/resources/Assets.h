// Assets: the core of the resource library.
//
// Turns asset paths, bundle names and scene paths into reference-counted load requests, keeps
// one request per key in its registries, advances the requests once per frame, fires their
// completion handlers, and unloads what has been collected as unused.
//
//   Assets::SetUpdatePath(dlcDir);              // settings first
//   auto manifest = Assets::Initialize();       // then wait until manifest->isDone()
//   Assets::AddSearchPath("Assets/HotUpdateResources/Prefab");
//   auto req = Assets::LoadAsset("Title.png", Texture2DType());   // refCount 1
//   Assets::UnloadAsset(req);                   // refCount 0: nothing is unloaded yet
//   Assets::RemoveUnusedAssets();               // collected; unloaded by the next update pass
//
// The per-frame passes run from the update callback of the one Assets component, which
// Initialize puts on a scene object named "Assets" that survives scene loads. They walk only the
// loading and unused lists, never the registries. Main thread only; nothing here locks.
// The "[Assets]" log lines (Log) are written only while `loggable`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vestra/platform/engine/Component.h"
#include "vestra/resources/AssetRequest.h"
#include "vestra/resources/AssetType.h"
#include "vestra/resources/BundleAssetRequest.h"
#include "vestra/resources/BundleRequest.h"
#include "vestra/resources/Manifest.h"
#include "vestra/resources/ManifestIndex.h"
#include "vestra/resources/ManifestRequest.h"
#include "vestra/resources/SceneAssetRequest.h"
#include "vestra/resources/WebAssetRequest.h"

namespace Tessel {

class Assets : public platform::engine::Behaviour {
 public:
  static constexpr std::string_view ManifestAsset = "Assets/Manifest.asset";
  static constexpr std::string_view Extension = ".oriel3d";
  static constexpr std::string_view TAG = "[Assets]";

  // Settings.
  static inline bool runtimeMode = true;  // false: development mode (loadDelegate, no manifest)
  static inline bool loggable = true;
  static inline std::function<platform::engine::Object*(const std::string& path, AssetType type)> loadDelegate;
  static inline int32_t MAX_BUNDLES_PERFRAME = 0;  // <= 0: no limit, no queue
  static const std::string& basePath();            // packaged bundles, ending in "/"
  static void SetBasePath(std::string path);
  static const std::string& updatePath();          // downloaded bundles, ending in "/"
  static void SetUpdatePath(std::string path);

  static std::shared_ptr<ManifestRequest> Initialize();
  static void Clear();

  static std::shared_ptr<AssetRequest> LoadAsset(std::string_view path, AssetType type, bool async = false);
  static std::shared_ptr<AssetRequest> LoadAssetAsync(std::string_view path, AssetType type) {
    return LoadAsset(path, type, true);
  }
  static void UnloadAsset(const std::shared_ptr<AssetRequest>& request);

  static std::shared_ptr<BundleRequest> LoadBundle(std::string_view name, bool async = false);
  static std::shared_ptr<BundleRequest> LoadBundleAsync(std::string_view name) { return LoadBundle(name, true); }
  static void UnloadBundle(const std::shared_ptr<BundleRequest>& request);

  static std::shared_ptr<SceneAssetAsyncRequest> LoadSceneAsync(std::string_view path, bool additive);
  static void UnloadScene(const std::shared_ptr<SceneAssetRequest>& request);

  static void RemoveUnusedAssets();
  static std::string GetDataPath(std::string_view bundleName);
  static void Log(std::string_view text);

  // Manifest index and search paths (ManifestIndex.h).
  static void OnLoadManifest(const Manifest& manifest);
  static void OnLoadManifest(Manifest&& manifest);  // the same, taking its names (ManifestIndex.h)
  static void AddSearchPath(std::string path);
  static std::string GetExistPath(std::string_view path);
  // False in development mode; otherwise whether the manifest lists the asset, with its bundle.
  static bool GetBundleName(std::string_view path, std::string& bundleName);
  static std::vector<std::string> GetAllDependencies(std::string_view bundle);
  static std::string RemapVariantName(std::string_view name);
  static std::vector<std::string> GetAllAssetPaths();

  // The two per-frame passes (public so that tools and tests can drive them without a frame).
  static void UpdateAssets();
  static void UpdateBundles();

  // Shutdown and tests: unloads every request, empties every list, registry and the index,
  // and restores the settings' initial values.
  static void Reset();

  // Inspection.
  static std::shared_ptr<AssetRequest> FindAssetRequest(std::string_view url);
  static std::shared_ptr<BundleRequest> FindBundleRequest(std::string_view url);
  static size_t loadingAssetCount();
  static size_t loadingBundleCount();
  static size_t queuedBundleCount();
  static size_t unusedAssetCount();
  static size_t unusedBundleCount();
  static size_t sceneCount();
  static size_t assetCount();
  static size_t bundleCount();
  static const ManifestIndex& index();

  // Component: the per-frame update runs the asset pass, then the bundle pass.
  void OnUpdate() override;
};

}  // namespace Tessel
