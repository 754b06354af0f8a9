/*
 * Connects the request classes to the engine: asset type lookups, web downloads with conversion of
 * their body, and thin forwards for bundles, objects and data directories. A WebRequest starts its
 * transfer on construction; the caller polls isDone and then asks for the one form it needs. The
 * texture, clip and bundle conversions share a single attempt, and error reports either the
 * transfer's failure or the conversion's.
 */
#include "vestra/resources/Platform.h"

#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/assets/Places.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/resources/AssetRequest.h"
#include "vestra/update/Versions.h"

namespace Tessel {

using platform::engine::TypeRegistry;

// The comma operator runs RegisterAssetTypes before the lookup, and the static keeps the result,
// so both happen on the first call only. The four functions below follow the same pattern.
AssetType TextAssetType() {
  static const AssetType type = (platform::assets::RegisterAssetTypes(), TypeRegistry::Of<platform::assets::TextAsset>());
  return type;
}
AssetType Texture2DType() {
  static const AssetType type = (platform::assets::RegisterAssetTypes(), TypeRegistry::Of<platform::assets::Texture2D>());
  return type;
}
AssetType AudioClipType() {
  static const AssetType type = (platform::assets::RegisterAssetTypes(), TypeRegistry::Of<platform::assets::AudioClip>());
  return type;
}
AssetType PrefabType() {
  static const AssetType type = (platform::assets::RegisterAssetTypes(), TypeRegistry::Of<platform::assets::Prefab>());
  return type;
}
AssetType DataAssetType() {
  static const AssetType type = (platform::assets::RegisterAssetTypes(), TypeRegistry::Of<platform::assets::DataAsset>());
  return type;
}

// Web downloads.

WebRequest::WebRequest(std::string url) : _request(platform::web::WebRequest::Get(std::move(url))) {
  // Kept as a plain pointer. When it is null, the conversions return nullptr, and text and bytes
  // come back empty.
  _body = _request->downloadHandler<platform::web::BufferDownloadHandler>();
  _request->Send();
}

// A transfer error takes precedence over a conversion error.
const std::string& WebRequest::error() const {
  const std::string& transfer = _request->error();
  return transfer.empty() ? _convertError : transfer;
}

platform::engine::Object* WebRequest::texture() {
  // A call before the download is done does not use up the attempt. After it, every further call
  // to texture, audioClip or bundle returns nullptr, even if the first succeeded, so the caller
  // must keep the pointer.
  if (_converted || !isDone() || !_body) return nullptr;
  _converted = true;
  auto texture = platform::assets::Texture2D::FromPng(std::string(FileNameOf(_request->url())), _body->bytes());
  if (!texture.ok()) _convertError = _request->url() + ": " + texture.error();
  return texture.value_or(nullptr);
}

platform::engine::Object* WebRequest::audioClip() {
  if (_converted || !isDone() || !_body) return nullptr;
  _converted = true;
  auto clip = platform::assets::AudioClip::FromWav(std::string(FileNameOf(_request->url())), _body->bytes());
  if (!clip.ok()) _convertError = _request->url() + ": " + clip.error();
  return clip.value_or(nullptr);
}

Bundle* WebRequest::bundle() {
  if (_converted || !isDone() || !_body) return nullptr;
  _converted = true;
  auto bundle = Bundle::LoadFromMemory(_body->bytes(), _request->url());
  // Unlike the two conversions above, no url is put in front of the error text here.
  if (!bundle.ok()) _convertError = bundle.error();
  return bundle.value_or(nullptr);
}

// Neither text nor bytes checks isDone or touches _converted, so the caller waits first and may
// then call them repeatedly.
std::string WebRequest::text() const { return _body ? _body->text() : std::string(); }
std::vector<uint8_t> WebRequest::bytes() const { return _body ? _body->bytes() : std::vector<uint8_t>{}; }

namespace platform_services {

Bundle* LoadBundleFromFile(const std::string& url) { return Versions::LoadBundleFromFile(url); }

std::shared_ptr<BundleLoad> LoadBundleFromFileAsync(const std::string& url) {
  return Versions::LoadBundleFromFileAsync(url);
}

// A null object gives false, since dynamic_cast passes null through.
bool IsSceneObject(platform::engine::Object* object) {
  return dynamic_cast<platform::engine::SceneObject*>(object) != nullptr;
}

void UnloadFromMemory(platform::engine::Object* object) {
  if (object) platform::engine::DestroyImmediate(object);
}

std::string PackagedDataPath() { return platform::assets::Places::packagedDataPath(); }
std::string WritableDataPath() { return platform::assets::Places::writableDataPath(); }

}  // namespace platform_services
}  // namespace Tessel
