// ManifestRequest: loads the manifest from 'manifest.oriel3d' and fills the manifest index.
//
//   runtime mode:      Init -> LoadBundle -> Loaded (the index is filled on completion)
//   development mode:  Init -> Loaded (no bundle, the index stays empty)
//
// Errors: "sheaf == null" (the bundle did not load), "manifest == null" (the bundle holds no
// "Manifest.asset"). After reading the manifest the bundle is unloaded with its objects.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vestra/resources/AssetRequest.h"
#include "vestra/resources/BundleRequest.h"

namespace Tessel {

class ManifestRequest : public AssetRequest {
 public:
  bool isDone() override;
  float progress() override;
  void Load() override;
  void Unload() override;

  // The bundle that holds the manifest asset `assetName` ('Manifest.asset' -> 'manifest' +
  // Assets::Extension).
  static std::string BundleNameOf(std::string_view assetName);

  // Completion handler of the manifest bundle's request.
  void Request_completed(AssetRequest& request);

 private:
  std::string _assetName;
  std::shared_ptr<BundleRequest> _request;
};

}  // namespace Tessel
