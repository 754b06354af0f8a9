// Loaded bundles: assets by name and type, scenes for the SceneManager.
//
//   auto loaded = Bundle::LoadFromFile(dir + "/ui.bundle");       // a failure also writes an error line
//   Bundle* ui = loaded.value();
//   Prefab* box = ui->LoadAsset<Prefab>("MessageBox.prefab").value();
//   auto cfg = ui->LoadAsset<TextAsset>("Assets/Config/a.txt");   // cfg.ok(), cfg.error()
//   ui->Unload(true);                                              // destroys box and cfg too
//
//   auto op = Bundle::LoadFromFileAsync(diskPath, 0, offset);       // a bundle inside the disk
//   co_await op;                                                    // a Pollable
//   if (Bundle* b = op->bundle()) ...
//
// A Bundle is a free-standing engine object. While it is loaded, the scenes it holds can be
// loaded by name through the SceneManager ("Main", or the stored path "Assets/Scenes/Main.scene",
// with or without the extension); Unload removes them again.
//
// Loading an asset a second time gives the same object while that is alive. The type asked for
// must be the asset's type (AssetTypes.h) or one of its bases ("Engine.Object" or nullptr: any);
// otherwise the load fails.
//
// Asynchronous loads read, check and decompress on a worker thread; the result is taken on the
// main thread by the first IsDone() (or bundle()/asset()) after the worker has finished, and the
// `completed` handler runs then. Routines co_await the operation (IsDone is polled once per frame).
//
// Failures never crash: a missing, truncated or corrupt file, or a corrupt asset, fails the load
// with an error naming the file and what is wrong (the result's error, also written to the
// console as an error line, for the synchronous loads; error() for the asynchronous ones).
// Main thread only (the worker thread is internal).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/assets/BundleFile.h"
#include "vestra/platform/engine/Object.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/platform/errors/Result.h"

namespace platform::engine {
class SceneSource;
}

namespace platform::assets {

class BundleLoadOperation;
class AssetLoadOperation;

class Bundle : public engine::Object {
 public:
  // The bundle starting `offset` bytes into the file at `path`. A non-zero `crc` is the expected
  // zlib CRC-32 of the bundle's bytes and is checked (0: unchecked). Fails, with the same text as
  // an error line on the console, when it cannot be loaded.
  static errors::Result<Bundle*> LoadFromFile(const std::string& path, uint32_t crc = 0, uint64_t offset = 0);
  // The same on the worker thread. Always an operation; a failure ends it with error().
  static std::shared_ptr<BundleLoadOperation> LoadFromFileAsync(const std::string& path,
                                                                uint32_t crc = 0,
                                                                uint64_t offset = 0);
  // A bundle held in memory (a download); `label` names it in messages.
  static errors::Result<Bundle*> LoadFromMemory(std::vector<uint8_t> bytes, std::string label);
  // Every bundle that is loaded and not unloaded, in load order.
  static std::vector<Bundle*> GetAllLoadedBundles();

  // Wraps an open file (BundleLoadOperation, web downloads).
  static Bundle* FromFile(std::shared_ptr<const BundleFile> file);

  // The asset named `name` (BundleFile::Find) loaded as `type` (nullptr: its own type). Fails
  // with the reason when there is no such asset, it is of another type, it is a scene, or its
  // bytes are corrupt (the last also written to the console).
  errors::Result<engine::Object*> LoadAsset(std::string_view name, const engine::TypeInfo* type = nullptr);
  template <class T>
  errors::Result<T*> LoadAsset(std::string_view name) {
    auto loaded = LoadAsset(name, TypeOf<T>());
    if (!loaded.ok()) return errors::Failure{loaded.error()};
    engine::Object* object = loaded.value();
    // Most assets are of the very type asked for: no cast to search for.
    T* typed = typeid(*object) == typeid(T) ? static_cast<T*>(object) : dynamic_cast<T*>(object);
    if (!typed) return errors::Failure{"'" + std::string(name) + "' in " + file_->where() + " is of another type"};
    return typed;
  }
  // Every asset of `type` (nullptr: all but scenes), in table order.
  std::vector<engine::Object*> LoadAllAssets(const engine::TypeInfo* type = nullptr);
  std::shared_ptr<AssetLoadOperation> LoadAssetAsync(std::string_view name,
                                                     const engine::TypeInfo* type = nullptr);

  bool Contains(std::string_view name) const { return file_->Find(name) != nullptr; }
  // Stored names of every asset (scenes included), in table order.
  std::vector<std::string> GetAllAssetNames() const;
  // Stored names of the scenes.
  std::vector<std::string> GetAllScenePaths() const;

  const BundleFile& file() const { return *file_; }
  const std::shared_ptr<const BundleFile>& sharedFile() const { return file_; }

  // Unloads the bundle: its scenes leave the SceneManager, the file is closed when no
  // asynchronous load still reads it, and the bundle object is destroyed. With
  // `unloadAllLoadedObjects` every live object loaded from it is destroyed too.
  void Unload(bool unloadAllLoadedObjects);

  ~Bundle() override;

  // Used by the asynchronous asset load: the object for an entry whose bytes are read.
  errors::Result<engine::Object*> Materialize(const AssetEntry& entry, std::vector<uint8_t> bytes,
                                              const engine::TypeInfo* type);

 private:
  friend class BundleLoadOperation;
  Bundle() = default;
  errors::Result<const AssetEntry*> Check(std::string_view name, const engine::TypeInfo* type) const;
  std::string name_or_path() const;

  std::shared_ptr<const BundleFile> file_;
  std::shared_ptr<engine::SceneSource> scenes_;
  std::vector<engine::Ref<engine::Object>> loaded_;  // by entry index
  engine::Ref<engine::Object>& Slot(const AssetEntry& e) { return loaded_[size_t(&e - file_->entries().data())]; }
};

// An asynchronous bundle load.
class BundleLoadOperation {
 public:
  bool IsDone();
  float progress();
  // The bundle once done; nullptr when the load failed (see error()).
  Bundle* bundle();
  const std::string& error();
  const std::string& path() const { return path_; }
  // Runs once on the main thread when the load is seen done.
  std::function<void(BundleLoadOperation&)> completed;

  struct Shared;  // between the worker and the main thread
 private:
  friend class Bundle;
  void Take();
  std::string path_;
  std::shared_ptr<Shared> shared_;
  bool taken_ = false;
  engine::Ref<Bundle> bundle_;
  std::string error_;
};

// An asynchronous asset load.
class AssetLoadOperation {
 public:
  bool IsDone();
  float progress() { return IsDone() ? 1.0f : 0.0f; }
  // The asset once done; nullptr when the load failed (see error()).
  engine::Object* asset();
  const std::string& error();
  std::function<void(AssetLoadOperation&)> completed;

  struct Shared;
 private:
  friend class Bundle;
  void Take();
  std::shared_ptr<Shared> shared_;
  engine::Ref<Bundle> bundle_;
  const AssetEntry* entry_ = nullptr;
  const engine::TypeInfo* type_ = nullptr;
  bool taken_ = false;
  engine::Ref<engine::Object> asset_;
  std::string error_;
};

}  // namespace platform::assets
