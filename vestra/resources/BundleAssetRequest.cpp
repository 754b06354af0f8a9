/*
 * Takes one asset out of a bundle, either in a single call or by polling. Both requests get their
 * bundle from Assets and hold it until Unload, and both report a failure through _error. The
 * asynchronous Load only starts the bundle; the asset load is started by a later isDone call, so
 * the request has to be polled to finish.
 */
#include "vestra/resources/BundleAssetRequest.h"

#include <fmt/format.h>

#include "vestra/resources/Assets.h"

namespace Tessel {

namespace {

std::string NotFound(std::string_view name, const BundleRequest& bundle) {
  return fmt::format("{0} not found in sheaf {1}", name, bundle.url);
}

}  // namespace

void BundleAssetRequest::Load() {
  bundle = Assets::LoadBundle(bundleName);
  if (!bundle) {
    _error = "sheaf == null";
    return;
  }
  bundle->FinishNow();  // registered by an asynchronous load that is still reading: wait for it
  Bundle* loaded = bundle->loadedBundle();
  if (!loaded) {
    std::string error = bundle->error();
    _error = error.empty() ? "sheaf == null" : error;
    return;
  }
  auto made = loaded->LoadAsset(FileNameOf(url), assetType);
  asset = platform::engine::Ref<platform::engine::Object>(made.value_or(nullptr));
  if (!asset) _error = made.error().empty() ? NotFound(FileNameOf(url), *bundle) : made.error();
}

void BundleAssetRequest::Unload() {
  // Clearing the pointer after Release makes a second Unload skip it, so the reference is given
  // back once.
  if (bundle) {
    bundle->Release();
    bundle = nullptr;
  }
  asset = {};
}

// Asynchronous.

void BundleAssetAsyncRequest::Load() {
  bundle = Assets::LoadBundleAsync(bundleName);
  loadState = LoadState::LoadBundle;
  if (!bundle) _error = "sheaf == null";
}

bool BundleAssetAsyncRequest::isDone() {
  if (!_error.empty()) return true;
  if (!bundle) return true;
  if (const std::string& error = bundle->ErrorWithDependencies(); !error.empty()) {
    _error = error;  // the load ends here, and says why
    return true;
  }
  switch (loadState) {
    case LoadState::Init:
    case LoadState::Unload: return false;
    case LoadState::Loaded: return true;
    case LoadState::LoadBundle: {
      // This poll also makes a file request store its loaded bundle, so it has to come before
      // loadedBundle() is read.
      if (!bundle->IsDoneWithDependencies()) return false;
      // Finishing may have failed the bundle or a dependency just now.
      if (const std::string& error = bundle->ErrorWithDependencies(); !error.empty()) {
        _error = error;
        return true;
      }
      Bundle* loaded = bundle->loadedBundle();
      if (!loaded) {
        _error = "sheaf == null";
        return true;
      }
      _request = loaded->LoadAssetAsync(FileNameOf(url), assetType);
      // Moving on here keeps the next poll from starting a second asset load; falling through lets
      // a load that is already finished complete in this same call.
      loadState = LoadState::LoadAsset;
      [[fallthrough]];
    }
    case LoadState::LoadAsset:
      if (!_request->IsDone()) return false;
      asset = platform::engine::Ref<platform::engine::Object>(_request->asset());
      if (!asset) _error = _request->error().empty() ? NotFound(FileNameOf(url), *bundle) : _request->error();
      loadState = LoadState::Loaded;
      return true;
  }
  return true;
}

float BundleAssetAsyncRequest::progress() {
  const float b = bundle ? bundle->ProgressWithDependencies() : 0.0f;
  const float a = _request ? _request->progress() : 0.0f;
  // A finished bundle with its asset half loaded gives 0.3 + 0.5 * 0.7 = 0.65. Until the asset
  // load exists, the bundle part alone counts.
  return b * 0.3f + a * 0.7f;
}

void BundleAssetAsyncRequest::Unload() {
  _request = nullptr;
  loadState = LoadState::Unload;
  BundleAssetRequest::Unload();
}

}  // namespace Tessel
