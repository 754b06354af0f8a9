// The engine services behind the request classes, in the words the requests use. Each one is a
// direct call into platform/engine, platform/assets, platform/web or Tessel::Versions
// (Platform.cpp); nothing here keeps state of its own.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Object.h"
#include "resources/AssetType.h"
#include "resources/Manifest.h"

namespace Tessel {

class Bundle;  // the platform's loaded bundle (an engine object)
enum class LoadSceneMode { Single, Additive };

// An asynchronous operation of the platform, polled by the requests.
class AsyncLoad {
 public:
  virtual ~AsyncLoad() = default;
  virtual bool isDone() = 0;
  virtual float progress() = 0;
};

class BundleLoad : public AsyncLoad {
 public:
  virtual Bundle* bundle() = 0;  // once done; nullptr when the bundle could not be opened
};

class AssetLoad : public AsyncLoad {
 public:
  virtual platform::engine::Object* asset() = 0;  // once done
};

using SceneLoad = AsyncLoad;

class WebRequest : public AsyncLoad {
 public:
  virtual std::string error() const = 0;  // empty while none
  virtual platform::engine::Object* texture() = 0;
  virtual platform::engine::Object* audioClip() = 0;
  virtual std::string text() = 0;
  virtual std::vector<uint8_t> bytes() = 0;
  virtual Bundle* bundle() = 0;  // bundle downloads: the bundle, once done without an error
  virtual void Dispose() = 0;
};

namespace platform_services {

// Bundles (loose file or inside the virtual disk).
Bundle* LoadBundleFromFile(const std::string& url);
std::shared_ptr<BundleLoad> LoadBundleFromFileAsync(const std::string& url);
// Unloads the bundle together with every object loaded from it.
void UnloadBundle(Bundle* bundle);
platform::engine::Object* LoadAsset(Bundle* bundle, std::string_view name, AssetType type);
std::shared_ptr<AssetLoad> LoadAssetAsync(Bundle* bundle, std::string_view name, AssetType type);
// The manifest data asset `name` of `bundle`; false with `error` when absent or damaged.
bool LoadManifest(Bundle* bundle, std::string_view name, Manifest& manifest, std::string& error);
std::string BundleName(Bundle* bundle);

// Scenes by name.
void LoadScene(const std::string& name, LoadSceneMode mode);
std::shared_ptr<SceneLoad> LoadSceneAsync(const std::string& name, LoadSceneMode mode);
bool IsSceneLoaded(const std::string& name);
void UnloadSceneAsync(const std::string& name);

// Web downloads.
std::shared_ptr<WebRequest> GetAsset(const std::string& url, AssetType type);
std::shared_ptr<WebRequest> GetBundle(const std::string& url);

// Engine objects.
bool IsSceneObject(platform::engine::Object* object);
void UnloadFromMemory(platform::engine::Object* object);
void DestroyObject(platform::engine::Object* object);
Bundle* AsBundle(platform::engine::Object* object);
platform::engine::Object* AsObject(Bundle* bundle);

// Data directories of the player.
std::string PackagedDataPath();
std::string WritableDataPath();
inline constexpr char DirectorySeparator = '/';

}  // namespace platform_services
}  // namespace Tessel
