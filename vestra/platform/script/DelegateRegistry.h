// Script delegates as native callables: the delegate shapes and the delegate conversions of a
// script domain.
//
// A shape is a parameter list (with or without a result) for which a script delegate may become
// a native callable, std::function<R(Args...)>, marshalled by ScriptValue (ScriptValue.h). The
// parameterless shape needs no registration; every other shape must be registered in the
// domain before a delegate of it crosses, and a repeated registration of the same shape is
// ignored (the first stays, in its place).
//
// A conversion turns the callable of one shape into one native callback type (a tag type with
// `Callable`, `Shape` and `Name`, below). Conversions are stateless functions that live for the
// process; a domain's registry points at them, and a later conversion for the same callback
// type replaces the earlier one (it keeps the earlier one's place in the order).
//
//   struct OnScore { using Shape = void(std::int64_t); using Callable = std::function<void(std::int64_t)>;
//                    static constexpr const char* Name = "score changed"; };
//   static const DelegateConvertorOf<OnScore> onScore([](std::function<void(std::int64_t)> f) { return f; });
//   domain->Delegates().RegisterMethodDelegate<void(std::int64_t)>("(long)");
//   domain->Delegates().RegisterDelegateConvertor(onScore);
//   OnScore::Callable c = ConvertDelegate<OnScore>(*domain, delegate);   // a script delegate
//   c(42);                                                              // runs the script
//
// A callable holds its delegate (a strong handle, so also its domain) and calls the delegate's
// Invoke through the runtime's native entry point: the cost of a cached method call. It may be
// called from any thread; a thread the runtime does not know is attached on its first call.
// A managed failure throws ScriptException to whoever called the callable. Registrations happen
// on the main thread.
#pragma once

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include <algorithm>
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "vestra/platform/script/CachedMethod.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptValue.h"

namespace platform::script {

struct DelegateShape {
  std::string display;                      // "(long, long)", "string -> bool"
  std::optional<std::type_index> signature;  // none: a shape of a type this system does not have
  bool function = false;                    // has a result
  std::string unavailable;                  // why there is no signature
};

class DelegateConvertor {
 public:
  virtual ~DelegateConvertor() = default;
  virtual std::type_index Target() const = 0;
  virtual std::type_index Source() const = 0;
  virtual std::string_view TargetName() const = 0;
  // A new callable of the target type (in a std::any) for `delegate`; empty for null.
  virtual std::any Convert(ScriptDomain& domain, MonoObject* delegate) const = 0;
};

class DelegateRegistry {
 public:
  template <class Sig>
  void RegisterMethodDelegate(std::string display) {
    static_assert(std::is_void_v<typename std::function<Sig>::result_type>, "a method delegate shape has no result");
    Add({std::move(display), std::type_index(typeid(Sig)), false, {}});
  }
  template <class Sig>
  void RegisterFunctionDelegate(std::string display) {
    static_assert(!std::is_void_v<typename std::function<Sig>::result_type>, "a function delegate shape has a result");
    Add({std::move(display), std::type_index(typeid(Sig)), true, {}});
  }
  // A shape of a type this system has no counterpart of: kept in its place, never usable.
  void RegisterUnavailable(std::string display, bool function, std::string why) {
    Add({std::move(display), std::nullopt, function, std::move(why)});
  }

  bool HasShape(std::type_index signature) const;
  const std::vector<DelegateShape>& MethodDelegates() const { return methods_; }
  const std::vector<DelegateShape>& FunctionDelegates() const { return functions_; }

  void RegisterDelegateConvertor(const DelegateConvertor& convertor);
  const DelegateConvertor* FindConvertor(std::type_index target) const;
  // In registration order.
  const std::vector<const DelegateConvertor*>& Convertors() const { return convertors_; }

 private:
  void Add(DelegateShape shape);
  std::vector<DelegateShape> methods_, functions_;
  std::vector<const DelegateConvertor*> convertors_;
};

namespace detail {

// Around a call made on a thread the runtime did not start (a pool worker, a transport's
// thread): the thread is attached on its first call, runs the call in `domain`, and goes back
// to the runtime's safe state afterwards, so that while it waits in native code it holds up no
// collection (and no unloading of a script domain). Costs nothing on the runtime's threads.
class ForeignThreadScope {
 public:
  // Attaches when `domain` is not null (the caller saw no current domain on this thread).
  explicit ForeignThreadScope(MonoDomain* domain) {
    if (domain != nullptr) [[unlikely]]
      Enter(domain);
  }
  ~ForeignThreadScope() {
    if (active_) [[unlikely]]
      Leave();
  }
  ForeignThreadScope(const ForeignThreadScope&) = delete;
  ForeignThreadScope& operator=(const ForeignThreadScope&) = delete;

 private:
  void Enter(MonoDomain* domain);
  void Leave();
  bool active_ = false;
  void* cookie_ = nullptr;
  void* state_ = nullptr;
};
// Throws std::invalid_argument unless `delegate` is a delegate whose Invoke takes `params` and
// returns `result` (null: nothing); fills `opaque` with the classes of the opaque parameters
// (null for the others), then the class of an opaque result (or null), and returns Invoke.
MonoMethod* CheckDelegate(ScriptDomain& domain, MonoObject* delegate, std::string_view shape,
                          const std::vector<std::pair<MonoClass*, bool>>& params, std::pair<MonoClass*, bool> result,
                          std::vector<MonoClass*>& opaque);
// The one method a delegate calls and its target, when a call can go to that method directly:
// a delegate of one target, a method that is not virtual, static without a target or an
// instance method of a class with one. False otherwise (the call then goes through Invoke).
bool DirectTarget(ScriptDomain& domain, MonoObject* delegate, MonoMethod** method, MonoObject** target);
[[noreturn]] void ThrowNoShape(std::string_view shape);
// What a callable held when it went away on a thread the runtime does not know: released by
// ReleaseDeferred, which runs whenever a callable is made or a domain is created.
void ReleaseLater(std::shared_ptr<ScriptDomain> domain, GcHandle delegate, GcHandle target);
void ReleaseDeferred();
[[noreturn]] void ThrowWrongInstance(MonoObject* value, MonoClass* expected, std::string_view shape);
template <class T>
using Plain = std::remove_cvref_t<T>;

template <class... Args>
std::string ShapeName() {
  std::string s = "(";
  bool first = true;
  ((s += (first ? "" : ", "), s += ScriptValue<Plain<Args>>::Name, first = false), ...);
  return s + ")";
}

}  // namespace detail

template <class Sig>
class ScriptCallable;

// The state a callable shares between its copies.
template <class R, class... Args>
class ScriptCallable<R(Args...)> {
  template <class T>
  using Raw = typename ScriptValue<detail::Plain<T>>::Raw;
  using RawResult = std::conditional_t<std::is_void_v<R>, void, typename ScriptValue<detail::Plain<std::conditional_t<std::is_void_v<R>, int, R>>>::Raw>;

 public:
  ScriptCallable(ScriptDomain& domain, MonoObject* delegate) : domain_(domain.shared_from_this()), monoDomain_(domain.Handle()) {
    std::vector<std::pair<MonoClass*, bool>> params{{ScriptValue<detail::Plain<Args>>::Class(domain), ScriptValue<detail::Plain<Args>>::Opaque}...};
    std::pair<MonoClass*, bool> result{nullptr, false};
    if constexpr (!std::is_void_v<R>) result = {ScriptValue<detail::Plain<R>>::Class(domain), ScriptValue<detail::Plain<R>>::Opaque};
    std::string shape = Shape();
    MonoMethod* invoke = detail::CheckDelegate(domain, delegate, shape, params, result, opaque_);
    resultClass_ = opaque_.back();  // the last entry is the result's
    opaque_.pop_back();
    if (std::all_of(opaque_.begin(), opaque_.end(), [](MonoClass* k) { return k == nullptr; })) opaque_.clear();
    // The call goes to the delegate's method itself when it can, else to its Invoke; what it
    // calls is pinned, so a call needs no look-up of a handle.
    MonoMethod* method = nullptr;
    MonoObject* target = nullptr;
    constexpr int n = int(sizeof...(Args));
    if (detail::DirectTarget(domain, delegate, &method, &target)) {
      if (target == nullptr) {
        detail::PrepareThunk(method, monoDomain_, n, n, reinterpret_cast<void**>(&static_));
      } else {
        detail::PrepareThunk(method, monoDomain_, n + 1, n + 1, reinterpret_cast<void**>(&thunk_));
        targetHandle_ = GcHandle::Pinned(target, domain_);
        receiver_ = targetHandle_.Get();
      }
    } else {
      detail::PrepareThunk(invoke, monoDomain_, n + 1, n + 1, reinterpret_cast<void**>(&thunk_));
      receiver_ = delegate;
    }
    handle_ = GcHandle::Pinned(delegate, domain_);
    if (receiver_ == delegate) receiver_ = handle_.Get();
  }

  ~ScriptCallable() {
    // On a thread the runtime does not know, the handles and the domain (perhaps its last
    // reference, whose release unloads it) are let go on a runtime thread later.
    if (mono_domain_get() == nullptr) [[unlikely]]
      detail::ReleaseLater(std::move(domain_), std::move(handle_), std::move(targetHandle_));
  }
  ScriptCallable(const ScriptCallable&) = delete;
  ScriptCallable& operator=(const ScriptCallable&) = delete;

  static std::string Shape() {
    std::string s = detail::ShapeName<Args...>();
    if constexpr (!std::is_void_v<R>) s += " -> " + std::string(ScriptValue<detail::Plain<R>>::Name);
    return s;
  }

  R operator()(Args... args) const {
    MonoDomain* current = mono_domain_get();
    if (current == monoDomain_) [[likely]]
      return Call(std::index_sequence_for<Args...>{}, args...);
    detail::ForeignThreadScope scope(current == nullptr ? monoDomain_ : nullptr);
    mono_domain_set(monoDomain_, false);
    return Call(std::index_sequence_for<Args...>{}, args...);
  }

 private:
  template <size_t... I>
  R Call(std::index_sequence<I...>, Args... args) const {
    ScriptDomain& d = *domain_;
    auto raw = std::tuple<Raw<Args>...>{ScriptValue<detail::Plain<Args>>::ToScript(d, args)...};
    if constexpr (sizeof...(Args) > 0) {
      if (!opaque_.empty()) (Check<I>(std::get<I>(raw)), ...);
    }
    MonoException* failure = nullptr;
    if constexpr (std::is_void_v<R>) {
      if (static_) static_(std::get<I>(raw)..., &failure);
      else thunk_(receiver_, std::get<I>(raw)..., &failure);
      if (failure) [[unlikely]]
        detail::ThrowIfManaged(reinterpret_cast<MonoObject*>(failure));
    } else {
      RawResult r = static_ ? static_(std::get<I>(raw)..., &failure) : thunk_(receiver_, std::get<I>(raw)..., &failure);
      if (failure) [[unlikely]]
        detail::ThrowIfManaged(reinterpret_cast<MonoObject*>(failure));
      if constexpr (ScriptValue<detail::Plain<R>>::Opaque) {
        if (r != nullptr && resultClass_ != nullptr && !mono_object_isinst(reinterpret_cast<MonoObject*>(r), resultClass_))
          detail::ThrowWrongInstance(reinterpret_cast<MonoObject*>(r), resultClass_, Shape());
      }
      return ScriptValue<detail::Plain<R>>::FromScript(d, r);
    }
  }
  template <size_t I, class V>
  void Check(V value) const {
    if constexpr (std::is_pointer_v<V>) {
      MonoClass* k = opaque_[I];
      if (k != nullptr && value != nullptr && !mono_object_isinst(reinterpret_cast<MonoObject*>(value), k))
        detail::ThrowWrongInstance(reinterpret_cast<MonoObject*>(value), k, Shape());
    }
  }

  using Thunk = RawResult (*)(MonoObject*, Raw<Args>..., MonoException**);
  using StaticThunk = RawResult (*)(Raw<Args>..., MonoException**);
  std::shared_ptr<ScriptDomain> domain_;
  MonoDomain* monoDomain_;
  GcHandle handle_, targetHandle_;   // the delegate, and the target of a direct call (pinned)
  MonoObject* receiver_ = nullptr;   // what thunk_ is called on: the target, or the delegate
  Thunk thunk_ = nullptr;            // an instance method or the delegate's Invoke
  StaticThunk static_ = nullptr;     // a static method
  std::vector<MonoClass*> opaque_;  // per parameter: the class to check, or null
  MonoClass* resultClass_ = nullptr;
};

// A native callable for a script delegate of a registered shape; empty for null. Throws
// std::logic_error when the shape is not registered in the domain, std::invalid_argument when
// the delegate's parameters do not fit the shape.
template <class Sig>
std::function<Sig> MakeCallable(ScriptDomain& domain, MonoObject* delegate) {
  detail::ReleaseDeferred();
  if (delegate == nullptr) return {};
  using R = typename std::function<Sig>::result_type;
  if (!std::is_same_v<Sig, void()> && !domain.Delegates().HasShape(typeid(Sig))) detail::ThrowNoShape(ScriptCallable<Sig>::Shape());
  auto state = std::make_shared<const ScriptCallable<Sig>>(domain, delegate);
  return [state](auto&&... args) -> R { return (*state)(std::forward<decltype(args)>(args)...); };
}

// The conversion to the native callback type `Callback` (Callable, Shape, Name).
template <class Callback>
class DelegateConvertorOf final : public DelegateConvertor {
 public:
  using Callable = typename Callback::Callable;
  using Function = Callable (*)(std::function<typename Callback::Shape>);

  explicit DelegateConvertorOf(Function convert) : convert_(convert) {}
  std::type_index Target() const override { return typeid(Callback); }
  std::type_index Source() const override { return typeid(typename Callback::Shape); }
  std::string_view TargetName() const override { return Callback::Name; }
  std::any Convert(ScriptDomain& domain, MonoObject* delegate) const override {
    if (delegate == nullptr) return Callable{};
    return convert_(MakeCallable<typename Callback::Shape>(domain, delegate));
  }

 private:
  Function convert_;
};

namespace detail {
[[noreturn]] void ThrowNoConvertor(std::string_view target);
}

// A script delegate as the native callback type `Callback`, through the domain's conversion.
template <class Callback>
typename Callback::Callable ConvertDelegate(ScriptDomain& domain, MonoObject* delegate) {
  const DelegateConvertor* c = domain.Delegates().FindConvertor(typeid(Callback));
  if (c == nullptr) detail::ThrowNoConvertor(Callback::Name);
  return std::any_cast<typename Callback::Callable>(c->Convert(domain, delegate));
}

}  // namespace platform::script
