// The externs of managed/Observables.cs: Vestra.Core.NativeProperty<T>, a script's view of a
// native observable (script_bridge/NativeObservables.h holds the views).
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"
#include "vestra/platform/script/DelegateRegistry.h"
#include "vestra/script_bridge/NativeCallbacks.h"
#include "vestra/script_bridge/NativeObservables.h"
#include "vestra/script_bridge/ScriptValues.h"

namespace Vestra::Bindings::internal {
namespace {

using Helper::NativeObservables;
using Helper::ObservableLongChanged;
using Helper::ObservableLongChangedWithOld;
using Helper::ObservableObjectChanged;
using Helper::ObservableObjectChangedWithOld;
using platform::script::ConvertDelegate;
using platform::script::ScriptDomain;

// The views hold weak pointers, so a script does not keep a native observable alive. The returned
// shared pointer keeps it alive while the caller uses it; if it is already gone, the throw ends
// the operation.
template <class P>
std::shared_ptr<P> Live(const std::weak_ptr<P>& weak) {
  auto p = weak.lock();
  if (!p) throw std::logic_error("the native observable behind this NativeProperty no longer exists");
  return p;
}

// Both events hand out their own tokens, so equal numbers can occur; this bit keeps them apart.
// Token 5 of OnChangeWithOldVal goes out as 4611686018427387909, and Unsubscribe masks it back to
// 5. Bit 62 leaves the sign bit clear.
constexpr std::int64_t kWithOldValue = std::int64_t(1) << 62;  // the token is of OnChangeWithOldVal

// The first alternative of Held is the observable of a long, which is boxed here; the second holds
// objects, which need converting for the caller's domain.
MonoObject* GetValue(std::int64_t id) {
  return Guarded([&]() -> MonoObject* {
    ScriptDomain& domain = CallerDomain();
    NativeObservables::Held h = NativeObservables::Find(id);
    if (auto* l = std::get_if<0>(&h)) return domain.Box(Live(*l)->Value());
    return Helper::detail::ObjectToScript(domain, Live(std::get<1>(h))->Value());
  });
}
void SetValue(std::int64_t id, MonoObject* value) {
  Guarded([&] {
    ScriptDomain& domain = CallerDomain();
    NativeObservables::Held h = NativeObservables::Find(id);
    if (auto* l = std::get_if<0>(&h)) {
      // The class must be exactly Int64. A boxed int would otherwise be unboxed as eight bytes
      // though it holds four, and null has nothing to unbox.
      if (value == nullptr || mono_object_get_class(value) != mono_get_int64_class())
        throw std::invalid_argument("a NativeProperty<long> holds a long");
      Live(*l)->Value(platform::script::Unbox<std::int64_t>(value));
    } else {
      Live(std::get<1>(h))->Value(Helper::detail::ObjectFromScript(domain, value));
    }
  });
}
void ClearValue(std::int64_t id) {
  // The lambda is generic because the visit must compile for both kinds of observable.
  Guarded([&] { std::visit([](const auto& weak) { Live(weak)->Clear(); }, NativeObservables::Find(id)); });
}
MonoString* Text(std::int64_t id) {
  return Guarded([&] {
    std::string text = std::visit([](const auto& weak) { return Live(weak)->ToString(); }, NativeObservables::Find(id));
    return NewString(text);
  });
}
// Chooses among four delegate types, by kind of observable and by whether the listener also wants
// the old value. The result is the token that Unsubscribe needs.
std::int64_t Subscribe(std::int64_t id, MonoObject* listener, MonoBoolean withOldValue) {
  return Guarded([&]() -> std::int64_t {
    ScriptDomain& domain = CallerDomain();
    NativeObservables::Held h = NativeObservables::Find(id);
    if (auto* l = std::get_if<0>(&h)) {
      auto p = Live(*l);
      if (withOldValue) return kWithOldValue | std::int64_t(p->OnChangeWithOldVal.Add(ConvertDelegate<ObservableLongChangedWithOld>(domain, listener)));
      return std::int64_t(p->OnChange.Add(ConvertDelegate<ObservableLongChanged>(domain, listener)));
    }
    auto p = Live(std::get<1>(h));
    if (withOldValue) return kWithOldValue | std::int64_t(p->OnChangeWithOldVal.Add(ConvertDelegate<ObservableObjectChangedWithOld>(domain, listener)));
    return std::int64_t(p->OnChange.Add(ConvertDelegate<ObservableObjectChanged>(domain, listener)));
  });
}
void Unsubscribe(std::int64_t id, std::int64_t token) {
  Guarded([&] {
    NativeObservables::Held h = NativeObservables::Find(id);
    bool old = (token & kWithOldValue) != 0;
    std::uint64_t t = std::uint64_t(token & ~kWithOldValue);
    std::visit(
        [&](const auto& weak) {
          // Locks directly instead of through Live: when the observable is gone there is nothing
          // left to remove, so a late Unsubscribe is no error.
          if (auto p = weak.lock()) old ? p->OnChangeWithOldVal.Remove(t) : p->OnChange.Remove(t);
        },
        h);
  });
}
void Release(std::int64_t id) { NativeObservables::Release(id); }

}  // namespace

// One set of functions serves NativeProperty<T> for every T, which is why each call looks up the
// kind of observable by id at run time.
void BindObservables(Binder& bind) {
  bind("Vestra.Core.NativeProperty`1::GetValue", &GetValue);
  bind("Vestra.Core.NativeProperty`1::SetValue", &SetValue);
  bind("Vestra.Core.NativeProperty`1::ClearValue", &ClearValue);
  bind("Vestra.Core.NativeProperty`1::Text", &Text);
  bind("Vestra.Core.NativeProperty`1::Subscribe", &Subscribe);
  bind("Vestra.Core.NativeProperty`1::Unsubscribe", &Unsubscribe);
  bind("Vestra.Core.NativeProperty`1::Release", &Release);
}

}  // namespace Vestra::Bindings::internal
