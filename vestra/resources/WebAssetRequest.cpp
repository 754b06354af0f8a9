#include "vestra/resources/WebAssetRequest.h"

#include "vestra/platform/engine/Destroy.h"

namespace Tessel {

void WebAssetRequest::Load() {
  _www = std::make_shared<WebRequest>(url);
  loadState = LoadState::LoadAsset;
}

bool WebAssetRequest::isDone() {
  switch (loadState) {
    case LoadState::Init: return false;
    case LoadState::Loaded: return true;
    case LoadState::LoadAsset: break;
    default: return true;
  }
  if (!_www) return true;
  if (!_www->error().empty()) return true;
  if (!_www->isDone()) return false;
  if (assetType == Texture2DType()) {
    asset = platform::engine::Ref<platform::engine::Object>(_www->texture());
  } else if (assetType == TextAssetType()) {
    text = _www->text();
  } else if (assetType == AudioClipType()) {
    asset = platform::engine::Ref<platform::engine::Object>(_www->audioClip());
  } else {
    bytes = _www->bytes();
  }
  loadState = LoadState::Loaded;
  return true;
}

float WebAssetRequest::progress() { return _www ? _www->progress() : 0.0f; }

const std::string& WebAssetRequest::error() const {
  static const std::string none;
  return _www ? _www->error() : none;
}

void WebAssetRequest::Unload() {
  if (asset) {
    platform::engine::DestroyImmediate(asset.Get());
    asset = {};
  }
  if (_www) {
    _www->Dispose();
    _www = nullptr;
  }
  text.clear();
  bytes.clear();
}

}  // namespace Tessel
