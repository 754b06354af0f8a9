// Asset-from-bundle requests.
//
//   BundleAssetRequest       Load opens the bundle (Assets::LoadBundle) and the asset now
//   BundleAssetAsyncRequest  Init -> LoadBundle -> LoadAsset -> Loaded; Unload on unload
//
// The asset is looked up in the bundle by the file name of `url` and by `assetType`.
#pragma once

#include <memory>
#include <string>

#include "vestra/resources/AssetRequest.h"
#include "vestra/resources/BundleRequest.h"
#include "vestra/resources/Platform.h"

namespace Tessel {

class BundleAssetRequest : public AssetRequest {
 public:
  explicit BundleAssetRequest(std::string bundleName) : bundleName(std::move(bundleName)) {}

  std::string bundleName;
  std::shared_ptr<BundleRequest> bundle;

  void Load() override;
  void Unload() override;
};

class BundleAssetAsyncRequest : public BundleAssetRequest {
 public:
  using BundleAssetRequest::BundleAssetRequest;

  bool isDone() override;
  float progress() override;
  void Load() override;
  void Unload() override;

 private:
  std::shared_ptr<AssetLoad> _request;
};

}  // namespace Tessel
