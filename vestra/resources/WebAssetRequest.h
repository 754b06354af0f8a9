// WebAssetRequest: an asset fetched from a URL ("http://", "https://", "file://", "ftp://",
// "jar:file://"): a texture, an audio clip (WAV), a text asset's text, or raw bytes.
//
//   Init -> LoadAsset (download) -> Loaded
#pragma once

#include <memory>

#include "vestra/resources/AssetRequest.h"
#include "vestra/resources/Platform.h"

namespace Tessel {

class WebAssetRequest : public AssetRequest {
 public:
  bool isDone() override;
  float progress() override;
  const std::string& error() const override;
  void Load() override;
  void Unload() override;

 private:
  std::shared_ptr<WebRequest> _www;
};

}  // namespace Tessel
