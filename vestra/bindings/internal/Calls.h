// What the binding files share (private to bindings/): the calling script domain, managed
// strings, type objects and arrays, the live engine object behind a managed id, and the two ways
// a native failure ends an internal call. Each is here once.
#pragma once

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/script/GcHandle.h"
#include "vestra/platform/script/ScriptDomain.h"

namespace Vestra::Bindings::internal {

// The script domain of the running script (the caller of an internal call), or null. Main
// thread, without a lock or a reference.
inline platform::script::ScriptDomain* Calling() { return platform::script::ScriptDomain::Find(mono_domain_get()); }

// The same for calls that cannot go on without it: outside a script domain it throws. The
// launcher (or a test) holds the domain while its scripts run.
inline platform::script::ScriptDomain& CallerDomain() {
  auto d = platform::script::ScriptDomain::Of(mono_domain_get());
  if (!d) throw std::logic_error("an internal call ran outside a script domain");
  return *d;
}

// The class of a managed System.Type object, or null for null.
inline MonoClass* ClassOf(MonoObject* type) {
  if (type == nullptr) return nullptr;
  return mono_class_from_mono_type(mono_reflection_type_get_type(reinterpret_cast<MonoReflectionType*>(type)));
}

inline MonoString* NewString(const std::string& text) {
  return mono_string_new_len(mono_domain_get(), text.data(), unsigned(text.size()));
}

// A new object[] of the domain holding what `found` holds, in order.
inline MonoArray* ToArray(platform::script::ScriptDomain& domain, const std::vector<platform::script::GcHandle>& found) {
  MonoArray* all = mono_array_new(domain.Handle(), mono_get_object_class(), found.size());
  for (size_t i = 0; i < found.size(); ++i) mono_array_setref(all, i, found[i].Get());
  return all;
}

// The live native object of type T behind a managed id, or null.
template <class T>
T* As(std::int64_t id) {
  return dynamic_cast<T*>(Core::ManagedApi::Resolve(id));
}

// Runs `body`, giving `fallback` when it throws: what escapes is logged like a failing engine
// callback, and the script goes on. For the engine objects' calls, which answer null or nothing
// for what is gone.
template <class R, class F>
R GuardedOr(R fallback, F&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    platform::engine::Console::LogException(e.what());
  } catch (...) {
    platform::engine::Console::LogException("unknown exception");
  }
  return fallback;
}

// Runs the body of an internal call; a native failure becomes a managed
// InvalidOperationException in the calling script, with the failure's text. Use as the whole
// body: return Guarded([&] { ... });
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

}  // namespace Vestra::Bindings::internal
