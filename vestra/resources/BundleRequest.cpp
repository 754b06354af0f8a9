/*
 * Opens bundles from a file at once, from a file asynchronously, or from a download, and keeps the
 * result in `asset`. The asynchronous kinds have no completion callback: isDone itself moves a
 * finished read into loadedBundle(), so a caller polls it before reading the bundle. The
 * WithDependencies methods combine a request with its direct dependencies through the same virtual
 * calls.
 */
#include "vestra/resources/BundleRequest.h"

#include <thread>

#include <fmt/format.h>

namespace Tessel {

namespace ps = platform_services;

const std::string& BundleRequest::ErrorWithDependencies() const {
  if (const std::string& own = error(); !own.empty()) return own;
  for (const auto& dep : dependencies)
    if (const std::string& theirs = dep->error(); !theirs.empty()) return theirs;
  // The result is a reference, so the empty answer needs a string that outlives the call.
  static const std::string none;
  return none;
}

bool BundleRequest::IsDoneWithDependencies() {
  // Dependencies are not polled until this bundle is done.
  if (!isDone()) return false;
  for (const auto& dep : dependencies)
    if (!dep->isDone()) return false;
  return true;
}

float BundleRequest::ProgressWithDependencies() {
  float sum = progress();
  for (const auto& dep : dependencies) sum += dep->progress();
  // The added 1 counts this bundle and rules out a division by zero. Own progress 1.0 with
  // dependencies at 0.5 and 0.0 gives 1.5 / 3 = 0.5.
  return sum / static_cast<float>(dependencies.size() + 1);
}

Bundle* BundleRequest::loadedBundle() const {
  platform::engine::Object* object = asset.Get();
  if (!object) return nullptr;
  // The typed handle counts only while it names the same object as `asset`; otherwise the cast
  // decides.
  if (Bundle* bundle = _bundle.Get(); bundle == object) return bundle;
  return dynamic_cast<Bundle*>(object);  // `asset` was set from outside
}

void BundleRequest::SetLoadedBundle(Bundle* bundle) {
  asset = platform::engine::Ref<platform::engine::Object>(bundle);
  _bundle = platform::engine::Ref<Bundle>(bundle);
}

void BundleRequest::Load() {
  SetLoadedBundle(ps::LoadBundleFromFile(url));
  if (!loadedBundle()) _error = url + " LoadFromFile failed.";
}

void BundleRequest::UnloadBundle() {
  if (Bundle* bundle = loadedBundle()) bundle->Unload(true);
  // loadedBundle() looks at `asset` first, so emptying it is enough to make a second call do
  // nothing.
  asset = {};
}

void BundleRequest::Unload() { UnloadBundle(); }

// Asynchronous bundle from a file.

void BundleAsyncRequest::Load() {
  _request = ps::LoadBundleFromFileAsync(url);
  if (_request) {
    loadState = LoadState::LoadBundle;
  } else {
    _error = url + " LoadFromFile failed.";
  }
}

bool BundleAsyncRequest::isDone() {
  switch (loadState) {
    case LoadState::Init: return false;
    case LoadState::Loaded: return true;
    case LoadState::LoadBundle:
      if (!_request->IsDone()) return false;
      SetLoadedBundle(_request->bundle());
      if (!loadedBundle()) _error = fmt::format("unable to load sheaf:{0}", url);
      // A failed read ends in Loaded too, with _error set; later polls then return without storing
      // the bundle again.
      loadState = LoadState::Loaded;
      return true;
    default: return !_request || _request->IsDone();
  }
}

void BundleAsyncRequest::FinishNow() {
  // In Init isDone answers false without any read under way, so the loop below would never end.
  if (loadState != LoadState::LoadBundle) return;
  while (!isDone()) std::this_thread::yield();
}

float BundleAsyncRequest::progress() { return _request ? _request->progress() : 0.0f; }

void BundleAsyncRequest::Unload() {
  _request = nullptr;
  loadState = LoadState::Unload;
  UnloadBundle();
}

// Bundle from the web.

void WebBundleRequest::Load() {
  _request = std::make_shared<WebRequest>(url);
  loadState = LoadState::LoadBundle;
}

bool WebBundleRequest::isDone() {
  switch (loadState) {
    case LoadState::Init: return false;
    case LoadState::Loaded: return true;
    default: break;
  }
  // After Unload there is no request left, and the answer is done.
  if (!_request) return true;
  if (!_request->isDone()) return false;
  // The first look at a finished download moves its bundle into loadedBundle().
  if (loadState == LoadState::LoadBundle && !loadedBundle() && _error.empty() && _request->error().empty()) {
    SetLoadedBundle(_request->bundle());
    if (!loadedBundle()) _error = fmt::format("unable to load sheaf:{0}", url);
  }
  return true;
}

float WebBundleRequest::progress() { return _request ? _request->progress() : 0.0f; }

const std::string& WebBundleRequest::error() const {
  static const std::string none;
  // A message set by this request goes before the download's own error.
  if (!_error.empty()) return _error;
  return _request ? _request->error() : none;
}

void WebBundleRequest::Unload() {
  if (_request) {
    _request->Dispose();
    _request = nullptr;
  }
  loadState = LoadState::Unload;
  UnloadBundle();
}

}  // namespace Tessel
