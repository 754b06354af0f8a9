// Internal calls of Vestra.Core.AssetMgr, Vestra.Engine.TextAsset, Tessel.AssetRequest and
// Tessel.Assets: loads with their callbacks (the engine-object, float and bool shapes) and the
// requests that scripts hold.
#include "vestra/managed/InternalCalls.h"
#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/script/DelegateRegistry.h"
#include "vestra/resources/AssetMgr.h"
#include "vestra/resources/Assets.h"
#include "vestra/script_bridge/Bindings.h"
#include "vestra/script_bridge/RegisterAndroidHelper.h"
#include "vestra/script_bridge/ScriptValues.h"

namespace Vestra::Helper {
namespace {

using namespace Core::internal_calls;
using Core::AssetMgr;
using platform::engine::Object;
using platform::script::MakeCallable;
using platform::script::ToUtf8;

// A managed asset type's full name as the engine's type: null or Vestra.Engine.Object for any.
Tessel::AssetType TypeOf(MonoString* name) {
  if (name == nullptr) return nullptr;
  std::string n = ToUtf8(name);
  if (n.empty() || n == "Vestra.Engine.Object") return nullptr;
  // These two names are answered before the registry is asked. A name that neither step knows
  // throws, and callers resolve the type inside their Guarded lambda, so the exception passes
  // through Guarded rather than straight out of the internal call.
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
    // The delegate is converted before the load starts, so if the conversion throws, no load has
    // been begun.
    auto done = MakeCallable<void(Object*)>(CallerDomain(), callback);
    AssetMgr::LoadAsync(ToUtf8(path), TypeOf(type)).OnCompleted(std::move(done));
  });
}
void Unload(MonoString* path, MonoBoolean ignore) { Guarded([&] { AssetMgr::Unload(ToUtf8(path), ignore != 0); }); }
void LoadScene(MonoString* path, MonoBoolean additive, MonoObject* loading, MonoObject* finished) {
  Guarded([&] {
    auto& domain = CallerDomain();
    // Both delegates are converted as arguments of this call, hence before the scene load begins:
    // loading receives a float, finished a bool.
    AssetMgr::LoadSceneAsync(ToUtf8(path), additive != 0, MakeCallable<void(float)>(domain, loading),
                             MakeCallable<void(bool)>(domain, finished));
  });
}
MonoString* Error(MonoString* path) { return Guarded([&] { return NewString(AssetMgr::Error(ToUtf8(path))); }); }
// The enum crosses as a 32-bit integer, so the managed side has to number its states in the same
// way. LoadStateOf relies on the same agreement.
std::int32_t State(MonoString* path) { return Guarded([&] { return std::int32_t(AssetMgr::State(ToUtf8(path))); }); }
float Progress(MonoString* path) { return Guarded([&] { return AssetMgr::Progress(ToUtf8(path)); }); }

MonoString* TextOf(std::int64_t id) {
  return Guarded([&] {
    // The object is looked up by id on each call instead of being held by pointer, so a script
    // wrapper that outlives its asset gets an exception and not a dangling read.
    auto* t = As<platform::assets::TextAsset>(id);
    if (t == nullptr) throw std::logic_error("the TextAsset has been destroyed");
    return NewString(std::string(t->text()));
  });
}

// Turns a script's id into a request for the accessors below. The returned shared_ptr lives to the
// end of the caller's full expression, so in Request(id)->error() the request cannot be destroyed
// midway, even if its id is released meanwhile.
std::shared_ptr<Tessel::AssetRequest> Request(std::int64_t id) {
  auto r = HeldRequests::Find(id);
  if (!r) throw std::logic_error("the AssetRequest was released");
  return r;
}
MonoString* Url(std::int64_t id) { return Guarded([&] { return NewString(Request(id)->url); }); }
// The explicit return type makes Guarded yield Mono's boolean type, which the internal call's
// signature needs, instead of a deduced bool.
MonoBoolean IsDone(std::int64_t id) { return Guarded([&]() -> MonoBoolean { return Request(id)->isDone(); }); }
MonoString* RequestError(std::int64_t id) { return Guarded([&] { return NewString(Request(id)->error()); }); }
float RequestProgress(std::int64_t id) { return Guarded([&] { return Request(id)->progress(); }); }
std::int32_t LoadStateOf(std::int64_t id) { return Guarded([&] { return std::int32_t(Request(id)->loadState); }); }
MonoObject* AssetOf(std::int64_t id) {
  return Guarded([&] { return Core::ManagedApi::Wrap(CallerDomain(), Request(id)->asset.Get()); });
}
void AddCompleted(std::int64_t id, MonoObject* handler) {
  // The handler is adapted to take the native request by reference. No token goes back to the
  // script, so this call gives it nothing to unsubscribe with.
  Guarded([&] { Request(id)->completed += MakeCallable<void(Tessel::AssetRequest&)>(CallerDomain(), handler); });
}
// Goes to the table directly and not through Request, so an id that is no longer held does not
// raise Request's exception here.
void ReleaseRequest(std::int64_t id) { HeldRequests::Release(id); }

MonoObject* LoadAssetAsync(MonoString* path, MonoString* type) {
  return Guarded([&]() -> MonoObject* {
    auto request = Tessel::Assets::LoadAssetAsync(ToUtf8(path), TypeOf(type));
    // A load that yields no request gives the script null, and RequestToScript is not reached. The
    // lambda names its return type because nullptr and MonoObject* would deduce differently.
    if (!request) return nullptr;
    return detail::RequestToScript(CallerDomain(), *request);
  });
}

}  // namespace

// Each string must match the managed type and method exactly, and each function's parameters must
// match the managed declaration: Mono calls through the bare pointer and does not check the
// signature. Ids are 64-bit on both sides, and booleans are MonoBoolean.
void RegisterAssetCalls() {
  Bind("Vestra.Core.AssetMgr::LoadNative", &Load);
  Bind("Vestra.Core.AssetMgr::LoadAsyncNative", &LoadAsync);
  Bind("Vestra.Core.AssetMgr::UnloadNative", &Unload);
  Bind("Vestra.Core.AssetMgr::LoadSceneNative", &LoadScene);
  Bind("Vestra.Core.AssetMgr::ErrorNative", &Error);
  Bind("Vestra.Core.AssetMgr::StateNative", &State);
  Bind("Vestra.Core.AssetMgr::ProgressNative", &Progress);
  Bind("Vestra.Engine.TextAsset::GetText", &TextOf);
  Bind("Tessel.AssetRequest::GetUrl", &Url);
  Bind("Tessel.AssetRequest::GetIsDone", &IsDone);
  Bind("Tessel.AssetRequest::GetError", &RequestError);
  Bind("Tessel.AssetRequest::GetProgress", &RequestProgress);
  Bind("Tessel.AssetRequest::GetLoadState", &LoadStateOf);
  Bind("Tessel.AssetRequest::GetAsset", &AssetOf);
  Bind("Tessel.AssetRequest::AddCompleted", &AddCompleted);
  Bind("Tessel.AssetRequest::Release", &ReleaseRequest);
  Bind("Tessel.Assets::LoadAssetAsyncNative", &LoadAssetAsync);
}

void RegisterScriptBridgeCalls() {
  // Makes registration happen once per process: later calls return at once. The flag is set before
  // the work, so a nested call returns too. It is a plain bool, so calls must come from one
  // thread.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterServiceCalls();
  RegisterUiCalls();
  RegisterSocketIOCalls();
  RegisterAssetCalls();
  ::RegisterAndroidHelper::RegisterType();
}

}  // namespace Vestra::Helper
