#include "vestra/platform/script/DelegateRegistry.h"

#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/threads.h>

#include <atomic>
#include <mutex>

#include "vestra/platform/script/internal/MonoHelpers.h"
#include "vestra/platform/script/ScriptRuntime.h"

namespace platform::script {

// ---- ScriptObject and the texts ----

ScriptObject::ScriptObject(MonoObject* object, std::shared_ptr<ScriptDomain> domain) {
  if (object != nullptr) handle_ = std::make_shared<GcHandle>(GcHandle::Strong(object, std::move(domain)));
}

const std::shared_ptr<ScriptDomain>& ScriptObject::Domain() const {
  static const std::shared_ptr<ScriptDomain> none;
  return handle_ ? handle_->Domain() : none;
}

MonoString* ScriptValue<std::string>::ToScript(ScriptDomain&, const std::string& v) {
  return mono_string_new_len(mono_domain_get(), v.data(), unsigned(v.size()));
}
std::string ScriptValue<std::string>::FromScript(ScriptDomain&, MonoString* v) { return detail::Utf8(v); }

ScriptObject ScriptValue<ScriptObject>::FromScript(ScriptDomain& domain, MonoObject* v) {
  return ScriptObject(v, domain.shared_from_this());
}

// ---- the registry ----

void DelegateRegistry::Add(DelegateShape shape) {
  auto& list = shape.function ? functions_ : methods_;
  for (const DelegateShape& s : list)
    if (s.display == shape.display && s.signature == shape.signature) return;  // the first stays
  list.push_back(std::move(shape));
}

bool DelegateRegistry::HasShape(std::type_index signature) const {
  for (const auto* list : {&methods_, &functions_})
    for (const DelegateShape& s : *list)
      if (s.signature == signature) return true;
  return false;
}

void DelegateRegistry::RegisterDelegateConvertor(const DelegateConvertor& convertor) {
  for (const DelegateConvertor*& c : convertors_)
    if (c->Target() == convertor.Target()) {
      c = &convertor;  // a later conversion replaces the earlier, in its place
      return;
    }
  convertors_.push_back(&convertor);
}

const DelegateConvertor* DelegateRegistry::FindConvertor(std::type_index target) const {
  for (const DelegateConvertor* c : convertors_)
    if (c->Target() == target) return c;
  return nullptr;
}

// ---- calls ----

namespace detail {
namespace {

std::string TypeText(MonoType* type) {
  char* name = mono_type_get_name(type);
  std::string s = name ? name : "?";
  mono_free(name);
  return s;
}

}  // namespace

void ForeignThreadScope::Enter(MonoDomain*) {
  // Attached to the root domain: a thread attached to a script domain would belong to it, and
  // unloading the domain would wait for the thread to end. The call switches domains itself.
  cookie_ = mono_threads_attach_coop(ScriptRuntime::RootDomain(), &state_);
  active_ = true;
}

void ForeignThreadScope::Leave() {
  // Back in the root domain first: the thread would otherwise keep the script domain's context
  // as its current one, and a domain unloaded meanwhile would leave it pointing at nothing.
  mono_domain_set(ScriptRuntime::RootDomain(), false);
  mono_threads_detach_coop(cookie_, &state_);
}

MonoMethod* CheckDelegate(ScriptDomain& domain, MonoObject* delegate, std::string_view shape,
                          const std::vector<std::pair<MonoClass*, bool>>& params, std::pair<MonoClass*, bool> result,
                          std::vector<MonoClass*>& opaque) {
  MonoClass* klass = mono_object_get_class(delegate);
  std::string kind = ClassFullName(klass);
  if (!mono_class_is_delegate(klass))
    throw std::invalid_argument("a " + kind + " is not a delegate, so it cannot be the shape " + std::string(shape));
  MonoMethod* invoke = mono_get_delegate_invoke(klass);
  MonoMethodSignature* sig = invoke ? mono_method_signature(invoke) : nullptr;
  if (sig == nullptr) throw std::invalid_argument("the delegate " + kind + " has no Invoke method");
  auto mismatch = [&](const std::string& what) {
    return std::invalid_argument("the delegate " + kind + " does not fit the shape " + std::string(shape) + ": " + what);
  };
  if (mono_signature_get_param_count(sig) != params.size())
    throw mismatch("it takes " + std::to_string(mono_signature_get_param_count(sig)) + " parameters");
  opaque.assign(params.size() + 1, nullptr);
  void* iter = nullptr;
  size_t i = 0;
  while (MonoType* t = mono_signature_get_params(sig, &iter)) {
    auto [expected, isOpaque] = params[i];
    MonoClass* actual = mono_class_from_mono_type(t);
    bool ok = !mono_type_is_byref(t);
    if (ok && mono_class_is_valuetype(expected)) {
      ok = actual == expected;
    } else if (ok && isOpaque) {
      ok = !mono_class_is_valuetype(actual);
      if (actual != mono_get_object_class()) opaque[i] = actual;
    } else if (ok) {
      ok = mono_class_is_assignable_from(actual, expected);  // the parameter takes what we pass
    }
    if (!ok) throw mismatch("parameter " + std::to_string(i + 1) + " is " + TypeText(t));
    ++i;
  }
  MonoType* rt = mono_signature_get_return_type(sig);
  bool isVoid = mono_type_get_type(rt) == MONO_TYPE_VOID;
  if (result.first == nullptr) {
    if (!isVoid) throw mismatch("it returns " + TypeText(rt));
  } else {
    MonoClass* actual = isVoid ? nullptr : mono_class_from_mono_type(rt);
    bool ok = actual != nullptr && !mono_type_is_byref(rt);
    if (ok && mono_class_is_valuetype(result.first)) {
      ok = actual == result.first;
    } else if (ok && result.second) {
      ok = !mono_class_is_valuetype(actual);
      if (actual != mono_get_object_class()) opaque.back() = actual;
    } else if (ok) {
      ok = mono_class_is_assignable_from(result.first, actual);  // what it returns fits what we take
    }
    if (!ok) throw mismatch("it returns " + TypeText(rt));
  }
  return invoke;
}

bool DirectTarget(ScriptDomain& domain, MonoObject* delegate, MonoMethod** method, MonoObject** target) {
  static const auto lookUp = [](ScriptDomain& d, const char* type, const char* name) -> MonoMethod* {
    auto t = d.FindType(type);
    auto m = t ? t->Method(name, 0) : std::nullopt;
    return m ? m->Handle() : nullptr;
  };
  MonoMethod* invocationList = lookUp(domain, "System.Delegate", "GetInvocationList");
  MonoMethod* getMethod = lookUp(domain, "System.Delegate", "get_Method");
  MonoMethod* getTarget = lookUp(domain, "System.Delegate", "get_Target");
  MonoMethod* getHandle = lookUp(domain, "System.Reflection.MethodBase", "get_MethodHandle");
  if (!invocationList || !getMethod || !getTarget || !getHandle) return false;
  // The runtime's invoke calls the method it is given: virtual ones are resolved first.
  MonoObject* failure = nullptr;
  auto* list = reinterpret_cast<MonoArray*>(
      mono_runtime_invoke(mono_object_get_virtual_method(delegate, invocationList), delegate, nullptr, &failure));
  if (failure || list == nullptr || mono_array_length(list) != 1) return false;
  MonoObject* info = mono_runtime_invoke(getMethod, delegate, nullptr, &failure);
  if (failure || info == nullptr) return false;
  MonoObject* handle = mono_runtime_invoke(mono_object_get_virtual_method(info, getHandle), info, nullptr, &failure);
  if (failure || handle == nullptr) return false;
  auto* m = *static_cast<MonoMethod**>(mono_object_unbox(handle));  // RuntimeMethodHandle holds the method
  MonoObject* t = mono_runtime_invoke(getTarget, delegate, nullptr, &failure);
  if (failure || m == nullptr) return false;
  std::uint32_t implementation = 0;
  std::uint32_t flags = mono_method_get_flags(m, &implementation);
  bool isStatic = (flags & MONO_METHOD_ATTR_STATIC) != 0;
  if ((flags & MONO_METHOD_ATTR_VIRTUAL) != 0) return false;
  if (isStatic != (t == nullptr)) return false;  // a static method closed over an argument, or an open instance one
  if (!isStatic && mono_class_is_valuetype(mono_method_get_class(m))) return false;
  *method = m;
  *target = t;
  return true;
}

namespace {
struct Deferred {
  std::shared_ptr<ScriptDomain> domain;
  GcHandle delegate, target;
};
std::mutex deferredLock;
std::vector<Deferred> deferred;
std::atomic<bool> anyDeferred{false};
}  // namespace

void ReleaseLater(std::shared_ptr<ScriptDomain> domain, GcHandle delegate, GcHandle target) {
  std::lock_guard guard(deferredLock);
  deferred.push_back({std::move(domain), std::move(delegate), std::move(target)});
  anyDeferred.store(true, std::memory_order_release);
}

void ReleaseDeferred() {
  if (!anyDeferred.load(std::memory_order_acquire)) [[likely]]
    return;
  if (mono_domain_get() == nullptr) return;  // only on a runtime thread
  std::vector<Deferred> now;
  {
    std::lock_guard guard(deferredLock);
    now.swap(deferred);
    anyDeferred.store(false, std::memory_order_release);
  }
  // Handles first, then the domains (the last reference unloads one).
  for (Deferred& d : now) {
    d.delegate.Reset();
    d.target.Reset();
  }
  now.clear();
}

void ThrowNoShape(std::string_view shape) {
  throw std::logic_error("no delegate shape " + std::string(shape) +
                         " is registered in this script domain, so a script delegate of it cannot become a native "
                         "callable (the registration classes register the shapes scripts may pass)");
}

void ThrowWrongInstance(MonoObject* value, MonoClass* expected, std::string_view shape) {
  throw std::invalid_argument("a " + ClassFullName(mono_object_get_class(value)) + " cannot be passed as " +
                              ClassFullName(expected) + " to a delegate of the shape " + std::string(shape));
}

void ThrowNoConvertor(std::string_view target) {
  throw std::logic_error("no delegate conversion to " + std::string(target) +
                         " is registered in this script domain (the registration classes register them)");
}

}  // namespace detail
}  // namespace platform::script
