// Scene requests: a scene loaded by name, from its bundle when the manifest lists one.
//
//   SceneAssetRequest       synchronous; done as soon as Load returns
//   SceneAssetAsyncRequest  Init -> LoadBundle (with a bundle) or LoadAsset -> Loaded
//
// Unloading an additive scene unloads it from the engine; a single-mode scene is replaced by the
// next single-mode load instead.
#pragma once

#include <memory>
#include <string>

#include "vestra/resources/AssetRequest.h"
#include "vestra/resources/BundleRequest.h"
#include "vestra/resources/Platform.h"

namespace Tessel {

class SceneAssetRequest : public AssetRequest {
 public:
  SceneAssetRequest(std::string path, bool additive);

  LoadSceneMode loadSceneMode;
  std::string sceneName;
  std::string bundleName;  // empty in development mode or when the scene is in no bundle
  std::shared_ptr<BundleRequest> bundle;

  float progress() override { return 1.0f; }
  void Load() override;
  void Unload() override;

 protected:
  void UnloadScene();
};

class SceneAssetAsyncRequest : public SceneAssetRequest {
 public:
  using SceneAssetRequest::SceneAssetRequest;

  bool isDone() override;
  float progress() override;
  void Load() override;
  void Unload() override;
  // Starts the engine's asynchronous scene load.
  void LoadSceneAsync();

 private:
  std::shared_ptr<SceneLoad> _request;
};

}  // namespace Tessel
