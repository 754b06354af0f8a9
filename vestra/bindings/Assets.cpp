// The externs of managed/Assets.cs: Vestra.Core.AssetMgr, Vestra.Engine.TextAsset,
// Tessel.AssetRequest and Tessel.Assets: loads with their callbacks (the engine-object, float and
// bool shapes) and the requests that scripts hold; and the managed classes that stand for assets
// when native ones are handed to scripts.
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"
#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/platform/script/DelegateRegistry.h"
#include "vestra/resources/AssetMgr.h"
#include "vestra/resources/Assets.h"
#include "vestra/script_bridge/ScriptValues.h"

namespace Vestra::Bindings::internal {
namespace {

using Core::AssetMgr;
using Helper::HeldRequests;
using platform::engine::Object;
using platform::script::MakeCallable;
using platform::script::ToUtf8;

// A managed asset type's full name as the engine's type: null or Vestra.Engine.Object for any.
Tessel::AssetType TypeOf(MonoString* name) {
  if (name == nullptr) return nullptr;
  std::string n = ToUtf8(name);
  if (n.empty() || n == "Vestra.Engine.Object") return nullptr;
  if (n == "Vestra.Engine.TextAsset") return Tessel::TextAssetType();
  if (n == "Vestra.Engine.AudioClip") return Tessel::AudioClipType();
  if (auto* t = platform::engine::TypeRegistry::Find(n)) return t;
  throw std::invalid_argument("AssetMgr: " + n + " is not an asset type (use Vestra.Engine.TextAsset, AudioClip, or null for any)");
}

MonoObject* Load(MonoString* path, MonoString* type) {
  return Guarded([&] { return Core::ManagedApi::Wrap(CallerDomain(), AssetMgr::Load(ToUtf8(path), TypeOf(type))); });
}
void LoadAsync(MonoString* path, MonoString* type, MonoObject* callback) {
  Guarded([&] {
    auto done = MakeCallable<void(Object*)>(CallerDomain(), callback);
    AssetMgr::LoadAsync(ToUtf8(path), TypeOf(type)).OnCompleted(std::move(done));
  });
}
void Unload(MonoString* path, MonoBoolean ignore) { Guarded([&] { AssetMgr::Unload(ToUtf8(path), ignore != 0); }); }
void LoadScene(MonoString* path, MonoBoolean additive, MonoObject* loading, MonoObject* finished) {
  Guarded([&] {
    auto& domain = CallerDomain();
    AssetMgr::LoadSceneAsync(ToUtf8(path), additive != 0, MakeCallable<void(float)>(domain, loading),
                             MakeCallable<void(bool)>(domain, finished));
  });
}
MonoString* Error(MonoString* path) { return Guarded([&] { return NewString(AssetMgr::Error(ToUtf8(path))); }); }
std::int32_t State(MonoString* path) { return Guarded([&] { return std::int32_t(AssetMgr::State(ToUtf8(path))); }); }
float Progress(MonoString* path) { return Guarded([&] { return AssetMgr::Progress(ToUtf8(path)); }); }

MonoString* TextOf(std::int64_t id) {
  return Guarded([&] {
    auto* t = As<platform::assets::TextAsset>(id);
    if (t == nullptr) throw std::logic_error("the TextAsset has been destroyed");
    return NewString(std::string(t->text()));
  });
}

std::shared_ptr<Tessel::AssetRequest> Request(std::int64_t id) {
  auto r = HeldRequests::Find(id);
  if (!r) throw std::logic_error("the AssetRequest was released");
  return r;
}
MonoString* Url(std::int64_t id) { return Guarded([&] { return NewString(Request(id)->url); }); }
MonoBoolean IsDone(std::int64_t id) { return Guarded([&]() -> MonoBoolean { return Request(id)->isDone(); }); }
MonoString* RequestError(std::int64_t id) { return Guarded([&] { return NewString(Request(id)->error()); }); }
float RequestProgress(std::int64_t id) { return Guarded([&] { return Request(id)->progress(); }); }
std::int32_t LoadStateOf(std::int64_t id) { return Guarded([&] { return std::int32_t(Request(id)->loadState); }); }
MonoObject* AssetOf(std::int64_t id) {
  return Guarded([&] { return Core::ManagedApi::Wrap(CallerDomain(), Request(id)->asset.Get()); });
}
void AddCompleted(std::int64_t id, MonoObject* handler) {
  Guarded([&] { Request(id)->completed += MakeCallable<void(Tessel::AssetRequest&)>(CallerDomain(), handler); });
}
void ReleaseRequest(std::int64_t id) { HeldRequests::Release(id); }

MonoObject* LoadAssetAsync(MonoString* path, MonoString* type) {
  return Guarded([&]() -> MonoObject* {
    auto request = Tessel::Assets::LoadAssetAsync(ToUtf8(path), TypeOf(type));
    if (!request) return nullptr;
    return Helper::detail::RequestToScript(CallerDomain(), *request);
  });
}

const char* WrapperName(Object* native) {
  if (dynamic_cast<platform::assets::TextAsset*>(native)) return "Vestra.Engine.TextAsset";
  if (dynamic_cast<platform::assets::AudioClip*>(native)) return "Vestra.Engine.AudioClip";
  return nullptr;
}

}  // namespace

void BindAssets(Binder& bind) {
  bind.AtStart([] { Core::ManagedApi::AddWrapperNamer(&WrapperName); });
  bind("Vestra.Core.AssetMgr::LoadNative", &Load);
  bind("Vestra.Core.AssetMgr::LoadAsyncNative", &LoadAsync);
  bind("Vestra.Core.AssetMgr::UnloadNative", &Unload);
  bind("Vestra.Core.AssetMgr::LoadSceneNative", &LoadScene);
  bind("Vestra.Core.AssetMgr::ErrorNative", &Error);
  bind("Vestra.Core.AssetMgr::StateNative", &State);
  bind("Vestra.Core.AssetMgr::ProgressNative", &Progress);
  bind("Vestra.Engine.TextAsset::GetText", &TextOf);
  bind("Tessel.AssetRequest::GetUrl", &Url);
  bind("Tessel.AssetRequest::GetIsDone", &IsDone);
  bind("Tessel.AssetRequest::GetError", &RequestError);
  bind("Tessel.AssetRequest::GetProgress", &RequestProgress);
  bind("Tessel.AssetRequest::GetLoadState", &LoadStateOf);
  bind("Tessel.AssetRequest::GetAsset", &AssetOf);
  bind("Tessel.AssetRequest::AddCompleted", &AddCompleted);
  bind("Tessel.AssetRequest::Release", &ReleaseRequest);
  bind("Tessel.Assets::LoadAssetAsyncNative", &LoadAssetAsync);
}

}  // namespace Vestra::Bindings::internal
