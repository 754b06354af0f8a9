/*
 * Loads a scene by name, after its bundle when it has one, either blocking or in steps. The
 * asynchronous variant advances only when isDone is polled: that call notices the finished bundle,
 * starts the scene load and later marks the request Loaded. Both variants give the bundle back
 * through UnloadScene.
 */
#include "vestra/resources/SceneAssetRequest.h"

#include "vestra/resources/Assets.h"

namespace Tessel {

SceneAssetRequest::SceneAssetRequest(std::string path, bool additive)
    : loadSceneMode(additive ? LoadSceneMode::Additive : LoadSceneMode::Single) {
  // The url must be set first, since the bundle name and scene name are both derived from it. An
  // empty bundleName means the scene is loaded without a bundle.
  url = std::move(path);
  Assets::GetBundleName(url, bundleName);
  sceneName = std::string(FileNameWithoutExtension(url));
}

void SceneAssetRequest::Load() {
  if (!bundleName.empty()) {
    bundle = Assets::LoadBundle(bundleName);
    if (!bundle) {
      _error = "sheaf == null";
      return;
    }
    // Completes the bundle load within this call, so the scene load below does not start before
    // the bundle is there.
    bundle->FinishNow();
    if (!bundle->loadedBundle()) {
      std::string error = bundle->error();
      _error = error.empty() ? "sheaf == null" : error;
      return;
    }
  }
  if (!platform::engine::SceneManager::LoadScene(sceneName, loadSceneMode)) {
    _error = "unable to load scene:" + sceneName;
  }
}

void SceneAssetRequest::UnloadScene() {
  // Release only lowers the count. Clearing bundle at the end keeps a second call from releasing
  // it twice.
  if (bundle) bundle->Release();
  if (loadSceneMode == LoadSceneMode::Additive) {
    if (auto* scene = platform::engine::SceneManager::GetSceneByName(sceneName)) platform::engine::SceneManager::UnloadScene(scene);
  }
  bundle = nullptr;
}

void SceneAssetRequest::Unload() { UnloadScene(); }

// Asynchronous.

void SceneAssetAsyncRequest::Load() {
  if (bundleName.empty()) {
    LoadSceneAsync();
    return;
  }
  bundle = Assets::LoadBundleAsync(bundleName);
  // A null bundle is not reported here; the next isDone turns it into an error.
  loadState = LoadState::LoadBundle;
}

void SceneAssetAsyncRequest::LoadSceneAsync() {
  _request = platform::engine::SceneManager::LoadSceneAsync(sceneName, loadSceneMode);
  loadState = LoadState::LoadAsset;
}

bool SceneAssetAsyncRequest::isDone() {
  switch (loadState) {
    case LoadState::LoadBundle: {
      if (!bundle) {
        if (_error.empty()) _error = "sheaf == null";
        return true;
      }
      if (const std::string& error = bundle->ErrorWithDependencies(); !error.empty()) {
        _error = error;  // a scene whose bundle failed did not load: say so
        return true;
      }
      if (!bundle->IsDoneWithDependencies()) return false;
      // Finishing may have failed the bundle or a dependency just now.
      if (const std::string& error = bundle->ErrorWithDependencies(); !error.empty()) {
        _error = error;
        return true;
      }
      LoadSceneAsync();
      [[fallthrough]];
    }
    case LoadState::LoadAsset:
      // A missing operation counts as finished, so polling cannot wait forever.
      if (!_request || _request->IsDone()) {
        // A scene that did not load says why (the engine's text), instead of passing for loaded.
        if (_request && !_request->error().empty() && _error.empty()) _error = _request->error();
        loadState = LoadState::Loaded;
        return true;
      }
      return false;
    case LoadState::Loaded: return true;
    case LoadState::Unload: return false;
    case LoadState::Init: return false;
  }
  return false;
}

float SceneAssetAsyncRequest::progress() {
  const float a = _request ? _request->progress() : 0.0f;
  if (!bundle) return a;
  // The bundle makes up 30 percent and the scene 70: a finished bundle with a half-loaded scene
  // gives 0.3 + 0.35 = 0.65.
  return bundle->ProgressWithDependencies() * 0.3f + a * 0.7f;
}

void SceneAssetAsyncRequest::Unload() {
  UnloadScene();
  _request = nullptr;
}

}  // namespace Tessel
