/*
 * Carries out the plain request, which takes its object from the development delegate and is done
 * at once, with an error text when it gets none, next to small helpers that cut names out of
 * paths.
 */
#include "vestra/resources/AssetRequest.h"

#include "vestra/resources/Assets.h"
#include "vestra/resources/Platform.h"

namespace Tessel {

void CompletedHandlers::Fire(AssetRequest& request) {
  // The list is moved out first, so a handler may add another without disturbing this loop.
  auto handlers = std::move(_handlers);
  _handlers.clear();
  for (auto& handler : handlers) handler(request);
}

const char* LoadStateName(LoadState state) {
  switch (state) {
    case LoadState::Init: return "Init";
    case LoadState::LoadBundle: return "LoadBundle";
    case LoadState::LoadAsset: return "LoadAsset";
    case LoadState::Loaded: return "Loaded";
    case LoadState::Unload: return "Unload";
  }
  return "Unknown";
}

std::string_view FileNameOf(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view FileNameWithoutExtension(std::string_view path) {
  std::string_view name = FileNameOf(path);
  size_t dot = name.rfind('.');
  // Only the last dot counts: 'a/b.tar.gz' gives 'b.tar', and '.cfg' gives an empty name.
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

void AssetRequest::Load() {
  if (!Assets::runtimeMode && Assets::loadDelegate) asset = platform::engine::Ref<platform::engine::Object>(Assets::loadDelegate(url, assetType));
  if (!asset) _error = "error! file not exist:" + url;
}

void AssetRequest::Unload() {
  if (!asset) return;
  if (!Assets::runtimeMode && !platform_services::IsSceneObject(asset.Get())) platform_services::UnloadFromMemory(asset.Get());
  asset = {};
}

}  // namespace Tessel
