// The internal calls of the managed classes whose native side sits below the managed API
// (services, net, resources, UI): bound here, where the delegate conversions are, and started
// by the launcher's start-up list (launcher/InternalCalls.h).
//
//   Vestra.Core.Loom, GameStats, NativeProperty<T>      bindings/ServiceBindings.cpp
//   Vestra.Engine.UI.Text, Button, Slider, EngineEvent  bindings/UiBindings.cpp
//   Vestra.Net.SocketIOComponent                        bindings/SocketIOBindings.cpp
//   Vestra.Core.AssetMgr, Vestra.Engine.TextAsset,
//   Tessel.AssetRequest, Tessel.Assets                  bindings/AssetBindings.cpp
#pragma once

#include <memory>
#include <stdexcept>

#include "vestra/platform/script/ScriptDomain.h"

namespace Vestra::Helper {

// Binds all of them (once; later calls do nothing).
void RegisterScriptBridgeCalls();

void RegisterServiceCalls();
void RegisterUiCalls();
void RegisterSocketIOCalls();
void RegisterAssetCalls();

// The script domain of the running script (the caller of an internal call).
inline platform::script::ScriptDomain& CallerDomain() {
  auto d = platform::script::ScriptDomain::Of(mono_domain_get());
  if (!d) throw std::logic_error("an internal call ran outside a script domain");
  // The launcher (or a test) holds the domain while its scripts run.
  return *d;
}

}  // namespace Vestra::Helper

#include <mono/metadata/exception.h>

#include <exception>
#include <string>
#include <type_traits>

namespace Vestra::Helper {

// Runs the body of an internal call; a native failure becomes a managed
// InvalidOperationException in the calling script (a C++ exception must not cross managed
// frames). Use as the whole body: return Guarded([&] { ... });
template <class F>
auto Guarded(F&& body) -> decltype(body()) {
  MonoException* failure = nullptr;
  {
    try {
      return body();
    } catch (const std::exception& e) {
      failure = mono_get_exception_invalid_operation(e.what());
    } catch (...) {
      failure = mono_get_exception_invalid_operation("a native failure of unknown kind");
    }
  }
  mono_raise_exception(failure);
  if constexpr (!std::is_void_v<decltype(body())>) return {};
}

}  // namespace Vestra::Helper
