// AssetRequest: one load of the resource library, and the base of every request class.
//
// Assets creates a request, registers it under its `url`, calls Load once, polls it once per
// frame until it is done (firing `completed` once), and calls Unload after the request has been
// collected as unused. Callers read the results once isDone() is true:
//
//   auto req = Assets::LoadAssetAsync("Title.png", Texture2DType());
//   req->completed += [](AssetRequest& r) { if (r.error().empty()) Show(r.asset.Get()); };
//   co_await *req;                          // or: wait in a routine until done
//   Assets::UnloadAsset(req);               // gives the reference back
//
// This class itself is the plain request for a path that is in no bundle and is no URL: in
// development mode it asks Assets::loadDelegate, in runtime mode it fails with
// "error! file not exist:" + url.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vestra/platform/engine/Object.h"
#include "vestra/resources/AssetType.h"
#include "vestra/resources/LoadState.h"
#include "vestra/resources/Reference.h"

namespace Tessel {

class AssetRequest;

// Completion handlers: several may be combined with +=; `=` replaces them all. Fired once by
// Poll, then cleared.
class CompletedHandlers {
 public:
  using Handler = std::function<void(AssetRequest&)>;
  CompletedHandlers& operator+=(Handler handler) {
    if (handler) _handlers.push_back(std::move(handler));
    return *this;
  }
  CompletedHandlers& operator=(Handler handler) {
    _handlers.clear();
    return *this += std::move(handler);
  }
  CompletedHandlers& operator=(std::nullptr_t) {
    _handlers.clear();
    return *this;
  }
  explicit operator bool() const { return !_handlers.empty(); }
  size_t size() const { return _handlers.size(); }
  // Calls every handler in order; handlers added meanwhile are kept for the next time.
  void Fire(AssetRequest& request);

 private:
  std::vector<Handler> _handlers;
};

class AssetRequest : public Reference, public std::enable_shared_from_this<AssetRequest> {
 public:
  AssetRequest() = default;
  ~AssetRequest() override = default;
  AssetRequest(const AssetRequest&) = delete;
  AssetRequest& operator=(const AssetRequest&) = delete;

  AssetType assetType = nullptr;  // what to load
  CompletedHandlers completed;
  std::string url;  // the registry key: manifest path, URL or bundle file path; set by the
                    // creator before registration and never changed while registered
  LoadState loadState = LoadState::Init;
  std::string text;                // downloaded text (web requests)
  std::vector<uint8_t> bytes;      // downloaded bytes (web requests)
  platform::engine::Ref<platform::engine::Object> asset;  // the loaded object; bundles keep the bundle here

  // Waitable-sequence step: true while not done.
  bool MoveNext() { return !isDone(); }

  virtual bool isDone() { return true; }
  virtual float progress() { return 1.0f; }
  // The error text; empty while there is none.
  virtual const std::string& error() const { return _error; }
  virtual void SetError(std::string text) { _error = std::move(text); }
  bool hasError() const { return !error().empty(); }

  virtual void Load();
  virtual void Unload();

  // True while still loading; once done fires `completed` (once) and answers false.
  bool Poll() {
    if (!isDone()) return true;
    if (completed) completed.Fire(*this);
    return false;
  }

  // The routine protocol of the engine: a request can be awaited (polled once per frame).
  bool IsDone() { return isDone(); }

 protected:
  std::string _error;
};

// The last path component: 'Assets/UI/Title.png' -> 'Title.png'.
std::string_view FileNameOf(std::string_view path);
// The last path component without extension: 'Assets/Scenes/Game.scene' -> 'Game'.
std::string_view FileNameWithoutExtension(std::string_view path);

}  // namespace Tessel
