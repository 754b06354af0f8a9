/*
 * Fetches the manifest bundle, reads the manifest out of it and hands the result to Assets. Load
 * starts the bundle request and hooks its completion; Request_completed then parses the asset,
 * passes the manifest on and unloads the bundle. Failures travel through _error, which isDone
 * checks before the load state, so a request can be finished without having reached Loaded.
 */
#include "vestra/resources/ManifestRequest.h"

#include <nlohmann/json.hpp>

#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/resources/Assets.h"
#include "vestra/resources/internal/ManifestText.h"

namespace Tessel {

namespace {

// The manifest's data asset reads its record while the bundle hands over the parsed JSON, so
// the document is parsed once. A record that is no manifest is kept with its reason, which the
// request reports as before.
class ManifestAsset : public platform::assets::DataAsset {
 public:
  // Most manifests are read from their text without a document (internal/ManifestText.h).
  bool FromText(std::string_view text) override {
    // A failed read can leave manifest partly filled, so read alone tells whether it is complete.
    // FromJson assigns the whole object and thereby discards such leftovers.
    if (!detail::ReadManifestText(text, manifest)) return false;
    read = true;
    return true;
  }
  platform::errors::Result<void> FromJson(const nlohmann::json& record) override {
    try {
      manifest = Manifest::FromJson(record);
      read = true;
    } catch (const std::exception& e) {
      reason = e.what();
    }
    // Success is returned even after an exception, so the asset still reaches Request_completed
    // with its reason.
    return {};
  }
  Manifest manifest;
  bool read = false;
  std::string reason;
};

// The static initializer registers the class on the first call only. This has to precede LoadAsset
// for the record to come back as a ManifestAsset.
void RegisterManifestAsset() {
  static const bool once = [] {
    platform::engine::TypeRegistry::Register<ManifestAsset>(std::string(Manifest::TypeName), "Engine.DataAsset");
    return true;
  }();
  (void)once;
}

}  // namespace

std::string ManifestRequest::BundleNameOf(std::string_view assetName) {
  std::string name(assetName);
  const std::string from = ".asset";
  // The search is case-sensitive and runs before lower-casing. In "Manifest.asset" the match is at
  // 8, and six characters give way to the extension.
  if (size_t at = name.find(from); at != std::string::npos) name.replace(at, from.size(), Assets::Extension);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return name;
}

void ManifestRequest::Load() {
  _assetName = std::string(FileNameOf(url));
  if (!Assets::runtimeMode) {
    loadState = LoadState::Loaded;
    return;
  }
  _request = Assets::LoadBundle(BundleNameOf(_assetName), true);
  loadState = LoadState::LoadBundle;
  // The state stays LoadBundle here; the error is what makes isDone answer true.
  if (!_request) {
    _error = "sheaf == null";
    return;
  }
  // A weak pointer keeps the callback from extending this request's life; if the request is gone,
  // the completion does nothing.
  std::weak_ptr<AssetRequest> self = weak_from_this();
  _request->completed = [self](AssetRequest& request) {
    if (auto manifest = std::static_pointer_cast<ManifestRequest>(self.lock())) manifest->Request_completed(request);
  };
}

void ManifestRequest::Request_completed(AssetRequest&) {
  _request->completed = nullptr;
  Bundle* bundle = _request->loadedBundle();
  if (!bundle) {
    _error = "sheaf == null";
  } else {
    std::string reason;
    Manifest manifest;
    bool read = false;
    if (bundle->Contains(_assetName)) {
      RegisterManifestAsset();
      auto loaded = bundle->LoadAsset(_assetName, DataAssetType());
      if (!loaded.ok()) reason = loaded.error();
      auto* data = dynamic_cast<platform::assets::DataAsset*>(loaded.value_or(nullptr));
      if (auto* asset = dynamic_cast<ManifestAsset*>(data)) {
        manifest = std::move(asset->manifest);
        read = asset->read;
        reason = asset->reason;
      } else if (data) {
        try {
          manifest = Manifest::FromJson(std::string_view(data->json()));
          read = true;
        } catch (const std::exception& e) {
          reason = e.what();
        }
      }
    }
    if (!read) {
      // Absent: the documented "manifest == null"; present but unreadable: also why.
      _error = reason.empty() ? "manifest == null" : "manifest == null (" + reason + ")";
    } else {
      // The manifest was moved out of the asset above, so it outlives the bundle's objects, which
      // go next. The request's bundle pointer is then cleared, because it would refer to an
      // unloaded bundle.
      Assets::OnLoadManifest(std::move(manifest));
      bundle->Unload(true);
      _request->SetLoadedBundle(nullptr);
    }
  }
  loadState = LoadState::Loaded;
}

bool ManifestRequest::isDone() {
  if (!error().empty()) return true;
  return loadState == LoadState::Loaded;
}

float ManifestRequest::progress() {
  switch (loadState) {
    case LoadState::Loaded: return 1.0f;
    case LoadState::LoadBundle: return _request ? _request->progress() : 0.0f;
    default: return error().empty() ? 1.0f : 0.0f;
  }
}

void ManifestRequest::Unload() {
  if (_request) {
    // Request_completed dereferences _request, so the handler is detached before the pointer is
    // dropped.
    if (loadState == LoadState::LoadBundle) _request->completed = nullptr;
    _request->Release();
    _request = nullptr;
  }
}

}  // namespace Tessel
