// Bundle requests: a bundle opened from its file (loose, or inside the virtual disk), at once or
// asynchronously, or downloaded from a URL.
//
//   BundleRequest       Load opens the bundle now; done at once; state stays Init
//   BundleAsyncRequest  Init -> LoadBundle (file read on a worker) -> Loaded -> Unload
//   WebBundleRequest    Init -> LoadBundle (download) -> Unload; the downloaded bundle becomes
//                       loadedBundle() once the download has finished
//
// `dependencies` holds the requests of the bundles to load first, one reference each (Assets
// fills it when it creates the request, and releases it when it unloads the request).
#pragma once

#include <memory>
#include <vector>

#include "vestra/resources/AssetRequest.h"
#include "vestra/resources/Platform.h"

namespace Tessel {

class BundleRequest : public AssetRequest {
 public:
  std::vector<std::shared_ptr<BundleRequest>> dependencies;

  // The error that makes this bundle unusable: its own, else the first of its dependencies';
  // empty when there is none.
  const std::string& ErrorWithDependencies() const;
  // True once this bundle and every dependency are done (loaded or failed).
  bool IsDoneWithDependencies();
  // The mean progress of this bundle and its dependencies.
  float ProgressWithDependencies();

  // The loaded bundle (kept in `asset`), or nullptr.
  Bundle* loadedBundle() const;
  void SetLoadedBundle(Bundle* bundle);

  void Load() override;
  void Unload() override;

  // For a synchronous reader: finishes an asynchronous file load now (blocking until the worker
  // has read the bundle). Does nothing to other kinds or to loads not started.
  virtual void FinishNow() {}

 protected:
  void UnloadBundle();

 private:
  platform::engine::Ref<Bundle> _bundle;  // `asset` seen as a bundle, without a cast on every read
};

class BundleAsyncRequest : public BundleRequest {
 public:
  void FinishNow() override;
  bool isDone() override;
  float progress() override;
  void Load() override;
  void Unload() override;

 private:
  std::shared_ptr<BundleLoad> _request;
};

class WebBundleRequest : public BundleRequest {
 public:
  bool isDone() override;
  float progress() override;
  const std::string& error() const override;
  void Load() override;
  void Unload() override;

 private:
  std::shared_ptr<WebRequest> _request;
};

}  // namespace Tessel
