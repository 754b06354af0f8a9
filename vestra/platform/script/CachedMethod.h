// A script method prepared for repeated calls from native code.
//
// Obtained once from ScriptMethod::Cache<R(Args...)>() and kept by the caller (an adaptor
// keeps one per forwarded callback). A call goes straight into the compiled method through the
// runtime's native entry point; the only extra work is the failure check, which turns a managed
// exception into ScriptException, and switching to the method's domain when another one is
// current. The cached method keeps its domain loaded.
//
//   auto update = type.Method("Update", 0)->Cache<void(MonoObject*)>();   // instance method
//   update(script);
//   auto sum = type.Method("Sum", 2)->Cache<int(int, int)>();            // static method
//   int s = sum(2, 3);
#pragma once

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include <memory>
#include <type_traits>

#include "vestra/platform/script/ScriptException.h"

namespace platform::script {

class ScriptDomain;

template <class Signature>
class CachedMethod;

namespace detail {
// Makes the native entry point of `method` in `domain` (the runtime compiles it for the current
// domain); throws std::invalid_argument when `argumentCount` does not match the method.
void PrepareThunk(MonoMethod* method, MonoDomain* domain, int expected, int argumentCount, void** thunk);
MonoDomain* MonoDomainOf(const std::shared_ptr<ScriptDomain>& domain);

template <class C>
void InitCached(C& cached, MonoMethod* method, const std::shared_ptr<ScriptDomain>& domain, int expected) {
  MonoDomain* monoDomain = MonoDomainOf(domain);
  PrepareThunk(method, monoDomain, expected, C::ArgumentCount, reinterpret_cast<void**>(&cached.thunk_));
  cached.domain_ = domain;
  cached.monoDomain_ = monoDomain;
}
}  // namespace detail

template <class R, class... Args>
class CachedMethod<R(Args...)> {
 public:
  static constexpr int ArgumentCount = int(sizeof...(Args));

  CachedMethod() = default;
  explicit operator bool() const { return thunk_ != nullptr; }

  R operator()(Args... args) const {
    if (mono_domain_get() != monoDomain_) mono_domain_set(monoDomain_, false);
    MonoException* failure = nullptr;
    if constexpr (std::is_void_v<R>) {
      thunk_(args..., &failure);
      if (failure) [[unlikely]]
        detail::ThrowIfManaged(reinterpret_cast<MonoObject*>(failure));
    } else {
      R result = thunk_(args..., &failure);
      if (failure) [[unlikely]]
        detail::ThrowIfManaged(reinterpret_cast<MonoObject*>(failure));
      return result;
    }
  }

 private:
  template <class C>
  friend void detail::InitCached(C&, MonoMethod*, const std::shared_ptr<ScriptDomain>&, int);
  using Thunk = R (*)(Args..., MonoException**);
  Thunk thunk_ = nullptr;
  std::shared_ptr<ScriptDomain> domain_;
  MonoDomain* monoDomain_ = nullptr;
};

}  // namespace platform::script
