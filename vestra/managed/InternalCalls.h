// What every file that binds internal calls of the managed API shares: binding a native function
// to a managed "Namespace.Class::Method", new managed strings, and the live engine object behind
// a managed id. Included by the binding files of each subsystem (managed/, launcher/, ...).
#pragma once

#include <mono/metadata/object.h>

#include <cstdint>
#include <exception>
#include <string>

#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/script/ScriptRuntime.h"

namespace Vestra::Core::internal_calls {

template <class F>
void Bind(const char* name, F* function) {
  platform::script::ScriptRuntime::AddInternalCall(name, reinterpret_cast<const void*>(function));
}

inline MonoString* NewString(const std::string& text) {
  return mono_string_new_len(mono_domain_get(), text.data(), unsigned(text.size()));
}

// Runs `body`, giving `fallback` when it throws: no C++ exception may cross an internal call into
// managed code. What escapes is logged like a failing engine callback.
template <class R, class F>
R Guarded(R fallback, F&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    platform::engine::Console::LogException(e.what());
  } catch (...) {
    platform::engine::Console::LogException("unknown exception");
  }
  return fallback;
}

// The live native object of type T behind a managed id, or null.
template <class T>
T* As(std::int64_t id) {
  return dynamic_cast<T*>(ManagedApi::Resolve(id));
}

}  // namespace Vestra::Core::internal_calls
