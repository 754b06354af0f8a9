// Internal calls of Vestra.Core.Loom, GameStats and NativeProperty<T>, and the native
// observables handed to scripts (NativeObservables.h).
#include <mutex>
#include <unordered_map>
#include <variant>

#include "vestra/managed/InternalCalls.h"
#include "vestra/platform/script/DelegateRegistry.h"
#include "vestra/script_bridge/Bindings.h"
#include "vestra/script_bridge/NativeCallbacks.h"
#include "vestra/script_bridge/NativeObservables.h"
#include "vestra/script_bridge/ScriptValues.h"
#include "vestra/services/GameStats.h"
#include "vestra/services/Loom.h"

namespace Vestra::Helper {
namespace {

using Core::BindableProperty;
using Core::ObjectRef;
using platform::script::ConvertDelegate;
using platform::script::MakeCallable;
using platform::script::ScriptDomain;

// ---- Loom ----

void Queue(MonoObject* action, float time) {
  Guarded([&] {
    // The caller's domain is asked for now, while the script is calling, and not when the action
    // runs later.
    auto call = MakeCallable<void()>(CallerDomain(), action);
    // A null action is refused before queueing, so the error reaches the script that made the call
    // and not whoever later drains the queue.
    if (!call) throw std::invalid_argument("Loom.QueueOnMainThread: the action is null");
    Core::Loom::QueueOnMainThread(Core::Loom::Action(std::move(call)), time);
  });
}
void QueueWith(MonoObject* action, MonoObject* p, float time) {
  Guarded([&] {
    ScriptDomain& domain = CallerDomain();
    auto call = MakeCallable<void(ObjectRef)>(domain, action);
    if (!call) throw std::invalid_argument("Loom.QueueOnMainThread: the action is null");
    // The argument is converted here as well, so Loom stores an ObjectRef beside the callable and
    // handles no raw MonoObject pointer.
    Core::Loom::QueueOnMainThread(std::move(call), detail::ObjectFromScript(domain, p), time);
  });
}
void Run(MonoObject* action) {
  Guarded([&] {
    auto call = MakeCallable<void()>(CallerDomain(), action);
    if (!call) throw std::invalid_argument("Loom.RunAsync: the action is null");
    Core::Loom::RunAsync(Core::Loom::Action(std::move(call)));
  });
}

// ---- GameStats ----

float GetFPS() { return Core::GameStats::FPS(); }
std::int64_t GetTotalFrames() { return Core::GameStats::TotalFrames(); }
MonoBoolean GetDebug() { return Core::GameStats::Debug; }
// Any nonzero byte counts as true: writing 2 stores true.
void SetDebug(MonoBoolean value) { Core::GameStats::Debug = value != 0; }
void InitializeStats() { Guarded([] { Core::GameStats::Initialize(); }); }

// ---- native observables ----

using LongProperty = BindableProperty<std::int64_t>;
using ObjectProperty = BindableProperty<ObjectRef>;
using Held = std::variant<std::weak_ptr<LongProperty>, std::weak_ptr<ObjectProperty>>;

// Maps the id held by a script view to its native observable. The pointers are weak, so a view
// never keeps an observable alive. Ids start at 1 and only grow, so a stale id cannot reach a
// newer observable.
struct Views {
  std::mutex lock;  // a view's finalizer releases on its own thread
  std::unordered_map<std::int64_t, Held> held;
  std::int64_t next = 1;
};
Views& views() {
  static Views v;
  return v;
}

// Returns a copy, so the lock is free again before the caller touches the property. That matters
// because writing a value runs listeners, which may call back into these functions; std::mutex is
// not recursive, and holding it there would deadlock.
Held Find(std::int64_t id) {
  Views& v = views();
  std::lock_guard guard(v.lock);
  auto it = v.held.find(id);
  if (it == v.held.end()) throw std::logic_error("the native observable of this view was released");
  return it->second;
}
// The strong pointer keeps the property alive for as long as the caller uses it, including while
// its listeners run. Find reports a released view; this reports a property that is gone although
// its view is still held.
template <class P>
std::shared_ptr<P> Live(const std::weak_ptr<P>& weak) {
  auto p = weak.lock();
  if (!p) throw std::logic_error("the native observable behind this NativeProperty no longer exists");
  return p;
}

// Both listener lists hand out their own tokens, so the same number can occur in each; this bit
// records which list one came from. List tokens must stay below 2^62. Bit 62, unlike bit 63,
// leaves the combined value positive.
constexpr std::int64_t kWithOldValue = std::int64_t(1) << 62;  // the token is of OnChangeWithOldVal

MonoObject* GetValue(std::int64_t id) {
  return Guarded([&]() -> MonoObject* {
    ScriptDomain& domain = CallerDomain();
    Held h = Find(id);
    if (auto* l = std::get_if<0>(&h)) return domain.Box(Live(*l)->Value());
    return detail::ObjectToScript(domain, Live(std::get<1>(h))->Value());
  });
}
void SetValue(std::int64_t id, MonoObject* value) {
  Guarded([&] {
    ScriptDomain& domain = CallerDomain();
    Held h = Find(id);
    if (auto* l = std::get_if<0>(&h)) {
      // The class must be exactly Int64: a boxed int 5 is refused, since unboxing reads eight
      // bytes and an Int32 holds four. Null is tested first because mono_object_get_class needs an
      // object.
      if (value == nullptr || mono_object_get_class(value) != mono_get_int64_class())
        throw std::invalid_argument("a NativeProperty<long> holds a long");
      Live(*l)->Value(platform::script::Unbox<std::int64_t>(value));
    } else {
      Live(std::get<1>(h))->Value(detail::ObjectFromScript(domain, value));
    }
  });
}
void ClearValue(std::int64_t id) {
  // The generic lambda serves both property types. Unlike SetValue, it runs no listeners.
  Guarded([&] { std::visit([](const auto& weak) { Live(weak)->Clear(); }, Find(id)); });
}
MonoString* Text(std::int64_t id) {
  return Guarded([&] {
    std::string text = std::visit([](const auto& weak) { return Live(weak)->ToString(); }, Find(id));
    return Core::internal_calls::NewString(text);
  });
}
// The held type and withOldValue together choose one of four delegate shapes. Token 5 from the
// old-value list comes back as 2^62 + 5, while token 5 from the other list stays 5; Unsubscribe
// takes the result unchanged.
std::int64_t Subscribe(std::int64_t id, MonoObject* listener, MonoBoolean withOldValue) {
  return Guarded([&]() -> std::int64_t {
    ScriptDomain& domain = CallerDomain();
    Held h = Find(id);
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
    Held h = Find(id);
    bool old = (token & kWithOldValue) != 0;
    std::uint64_t t = std::uint64_t(token & ~kWithOldValue);
    std::visit(
        [&](const auto& weak) {
          // Uses lock and not Live: when the property is gone its lists went with it, so there is
          // nothing to remove and no error. A released view still throws, from Find.
          if (auto p = weak.lock()) old ? p->OnChangeWithOldVal.Remove(t) : p->OnChange.Remove(t);
        },
        h);
  });
}
// Erasing an absent id does nothing, so a repeated release is harmless. Listeners added through
// the view stay on the property; they must be unsubscribed first, because Find refuses the id
// afterwards.
void Release(std::int64_t id) {
  Views& v = views();
  std::lock_guard guard(v.lock);
  v.held.erase(id);
}

// The entry is stored before the managed factory runs, so the id already resolves if the new view
// uses it. The inner block drops the lock before managed code is entered, since that code may call
// back here.
MonoObject* MakeView(ScriptDomain& domain, Held held, const char* factory) {
  std::int64_t id;
  {
    Views& v = views();
    std::lock_guard guard(v.lock);
    id = v.next++;
    v.held.emplace(id, std::move(held));
  }
  std::vector<MonoObject*> args{domain.Box(id)};
  return domain.Invoke("Vestra.Core.NativeProperties", factory, nullptr, args);
}

}  // namespace

// The table takes only a weak pointer, so someone else must go on owning the property. Wrapping
// the same property twice makes two views with separate ids.
MonoObject* NativeObservables::Wrap(ScriptDomain& domain, std::shared_ptr<LongProperty> property) {
  if (!property) return nullptr;
  return MakeView(domain, std::weak_ptr<LongProperty>(property), "Long");
}
MonoObject* NativeObservables::Wrap(ScriptDomain& domain, std::shared_ptr<ObjectProperty> property) {
  if (!property) return nullptr;
  return MakeView(domain, std::weak_ptr<ObjectProperty>(property), "Object");
}
// Counts views not yet released, including those whose property no longer exists.
size_t NativeObservables::Count() {
  Views& v = views();
  std::lock_guard guard(v.lock);
  return v.held.size();
}

void RegisterServiceCalls() {
  using Core::internal_calls::Bind;
  Bind("Vestra.Core.Loom::Queue", &Queue);
  Bind("Vestra.Core.Loom::QueueWith", &QueueWith);
  Bind("Vestra.Core.Loom::Run", &Run);
  Bind("Vestra.Core.GameStats::GetFPS", &GetFPS);
  Bind("Vestra.Core.GameStats::GetTotalFrames", &GetTotalFrames);
  Bind("Vestra.Core.GameStats::GetDebug", &GetDebug);
  Bind("Vestra.Core.GameStats::SetDebug", &SetDebug);
  Bind("Vestra.Core.GameStats::InitializeNative", &InitializeStats);
  // The suffix `1 is the runtime's name for a generic type with one parameter.
  // NativeProperty<long> and the object form thus share these functions, and the variant stored
  // under the id decides how a value is treated.
  Bind("Vestra.Core.NativeProperty`1::GetValue", &GetValue);
  Bind("Vestra.Core.NativeProperty`1::SetValue", &SetValue);
  Bind("Vestra.Core.NativeProperty`1::ClearValue", &ClearValue);
  Bind("Vestra.Core.NativeProperty`1::Text", &Text);
  Bind("Vestra.Core.NativeProperty`1::Subscribe", &Subscribe);
  Bind("Vestra.Core.NativeProperty`1::Unsubscribe", &Unsubscribe);
  Bind("Vestra.Core.NativeProperty`1::Release", &Release);
}

}  // namespace Vestra::Helper
