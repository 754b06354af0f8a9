// The engine services behind the request classes, in the words the requests use: bundles from
// files and from the virtual disk, assets from bundles, scenes by name, web downloads, and the
// player's data directories. Each is a direct call into platform/engine, platform/assets,
// platform/web or Tessel::Versions; nothing here keeps state.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vestra/platform/assets/Bundle.h"
#include "vestra/platform/engine/Object.h"
#include "vestra/platform/engine/SceneManager.h"
#include "vestra/platform/web/BufferDownloadHandler.h"
#include "vestra/platform/web/WebRequest.h"
#include "vestra/resources/AssetType.h"

namespace Tessel {

using Bundle = platform::assets::Bundle;
using BundleLoad = platform::assets::BundleLoadOperation;
using AssetLoad = platform::assets::AssetLoadOperation;
using SceneLoad = platform::engine::SceneLoadOperation;
using LoadSceneMode = platform::engine::LoadSceneMode;

// A GET download kept in memory, turned into what the request asked for once it has finished.
class WebRequest {
 public:
  explicit WebRequest(std::string url);
  bool isDone() const { return _request->IsDone(); }
  float progress() const { return _request->downloadProgress(); }
  // The transfer's error text, or why the body is not what was asked for; empty while none.
  const std::string& error() const;
  // Once done: the body as a texture (PNG), an audio clip (WAV), a bundle, text or bytes.
  // Texture, clip and bundle are made once; nullptr (and error()) when the body is not one.
  platform::engine::Object* texture();
  platform::engine::Object* audioClip();
  Bundle* bundle();
  std::string text() const;
  std::vector<uint8_t> bytes() const;
  void Dispose() { _request->Dispose(); }

 private:
  std::unique_ptr<platform::web::WebRequest> _request;
  platform::web::BufferDownloadHandler* _body;
  std::string _convertError;
  bool _converted = false;
};

namespace platform_services {

// A bundle from its loose file, or else from inside the virtual disk by its file name
// (Versions::LoadBundleFromFile).
Bundle* LoadBundleFromFile(const std::string& url);
std::shared_ptr<BundleLoad> LoadBundleFromFileAsync(const std::string& url);

bool IsSceneObject(platform::engine::Object* object);
void UnloadFromMemory(platform::engine::Object* object);

// The player's packaged (read-only) and writable data directories, without a trailing '/'.
std::string PackagedDataPath();
std::string WritableDataPath();
inline constexpr char DirectorySeparator = '/';

}  // namespace platform_services
}  // namespace Tessel
