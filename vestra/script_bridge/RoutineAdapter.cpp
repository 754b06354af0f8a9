/*
 * Steps managed enumerators as engine coroutines. Start wraps an enumerator in an Adaptor and
 * hands Run to the behaviour; Run then alternates between MoveNext and Current, and Classify turns
 * each yielded object into a Wait that Run awaits. A yielded enumerator is run by a nested Run
 * before the outer one advances. The Adaptor caches the methods it looks up, and its calls into
 * the script go through the DomainBridge. ScriptObjectText gives the text used in error messages
 * and by ToString.
 */
#include "vestra/script_bridge/RoutineAdapter.h"

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <functional>

#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/script/ScriptException.h"
#include "vestra/platform/script/ScriptType.h"
#include "vestra/script_bridge/AsyncStateMachineAdaptor.h"
#include "vestra/script_bridge/DomainBridge.h"
#include "vestra/script_bridge/ScriptRoutines.h"

using platform::engine::Routine;
using platform::script::GcHandle;
using platform::script::ScriptDomain;
using platform::script::ScriptException;
using Vestra::Core::DomainBridge;

const std::type_info& RoutineAdapter::AdaptorType() const { return typeid(Adaptor); }

std::unique_ptr<platform::script::AdaptorObject> RoutineAdapter::CreateCLRInstance(const std::shared_ptr<ScriptDomain>& domain,
                                                                                   MonoObject* instance) {
  return std::make_unique<Adaptor>(domain, instance);
}

std::shared_ptr<RoutineAdapter::Adaptor> RoutineAdapter::Wrap(const std::shared_ptr<ScriptDomain>& domain, MonoObject* enumerator) {
  // A missing domain or enumerator gives a null adaptor, which must not be passed to Run, as Run
  // uses it at once.
  if (!domain || enumerator == nullptr) return nullptr;
  if (auto* a = dynamic_cast<RoutineAdapter*>(domain->Adaptors().For(mono_object_get_class(enumerator)))) {
    std::unique_ptr<platform::script::AdaptorObject> made = a->CreateCLRInstance(domain, enumerator);
    if (auto* r = dynamic_cast<Adaptor*>(made.get())) {
      // Ownership is given up only after the cast has succeeded. An object of another type stays
      // with `made`, is destroyed there, and the enumerator is wrapped directly below.
      made.release();
      return std::shared_ptr<Adaptor>(r);
    }
  }
  return std::make_shared<Adaptor>(domain, enumerator);
}

platform::engine::RoutineHandle RoutineAdapter::Start(platform::engine::Behaviour& behaviour, ScriptDomain& domain,
                                                      MonoObject* enumerator) {
  ::IAsyncStateMachineClassInheritanceAdaptor::EnsurePump(domain.Handle());
  auto routine = Wrap(domain.shared_from_this(), enumerator);
  return behaviour.StartRoutine(Run(std::move(routine)));
}

RoutineAdapter::Adaptor::Adaptor(std::shared_ptr<ScriptDomain> domain, MonoObject* object)
    : instance(domain->Hold(object)), appdomain(domain), bridge_(DomainBridge::For(domain)) {}

MonoMethod* RoutineAdapter::Adaptor::Lookup(MonoMethod*& method, bool& got, const char* name, const char* fallback) {
  // The flag is separate from the pointer because null is a valid outcome: a method that was not
  // found is not searched for again.
  if (got) return method;
  got = true;
  MonoClass* klass = mono_object_get_class(instance.Get());
  method = bridge_->FindMethod(klass, name, 0, true);
  if (method == nullptr && fallback != nullptr) method = bridge_->FindMethod(klass, fallback, 0, true);
  return method;
}

MonoObject* RoutineAdapter::Adaptor::Current() {
  MonoMethod* m = Lookup(mCurrentMethod, mCurrentMethodGot, "get_Current", "System.Collections.IEnumerator.get_Current");
  // Null, whether yielded by the script or due to a missing method, makes Run wait for the next
  // frame.
  return m ? bridge_->Invoke(m, instance.Get(), nullptr) : nullptr;
}

bool RoutineAdapter::Adaptor::MoveNext() {
  MonoMethod* m = Lookup(mMoveNextMethod, mMoveNextMethodGot, "MoveNext", nullptr);
  // Without MoveNext the routine counts as finished, so Run goes straight to Dispose.
  if (m == nullptr) return false;
  MonoObject* result = bridge_->Invoke(m, instance.Get(), nullptr);
  // The class is checked before unboxing, which would otherwise read the bytes of some other value
  // as a boolean. A MoveNext that returns a boxed int 1 throws here instead of counting as true.
  if (result == nullptr || mono_object_get_class(result) != mono_get_boolean_class()) {
    std::string kind = "System.InvalidCastException";
    std::string what = result ? platform::script::ScriptType(mono_object_get_class(result), appdomain).FullName() : "null";
    std::string message = "The routine " + ToString() + " advanced with MoveNext giving " + what + ", not a truth value";
    throw ScriptException(kind, message, {}, kind + ": " + message);
  }
  return platform::script::Unbox<MonoBoolean>(result) != 0;
}

void RoutineAdapter::Adaptor::Reset() {
  if (MonoMethod* m = Lookup(mResetMethod, mResetMethodGot, "Reset", nullptr)) bridge_->Invoke(m, instance.Get(), nullptr);
}

void RoutineAdapter::Adaptor::Dispose() {
  // Having no Dispose is no error, since a plain enumerator need not be disposable.
  if (MonoMethod* m = Lookup(mDisposeMethod, mDisposeMethodGot, "Dispose", "System.IDisposable.Dispose"))
    bridge_->Invoke(m, instance.Get(), nullptr);
}

std::string RoutineAdapter::Adaptor::ToString() { return Vestra::Core::ScriptObjectText(*bridge_, instance.Get()); }

// Tries three sources in order: the object's ToString, the managed TypeName formatter, then the
// native type name, so an object without the first two still gets a text.
std::string Vestra::Core::ScriptObjectText(DomainBridge& bridge, MonoObject* object) {
  if (object == nullptr) return "null";
  MonoClass* klass = mono_object_get_class(object);
  if (MonoMethod* text = bridge.FindMethod(klass, "ToString", 0))
    return platform::script::ToUtf8(reinterpret_cast<MonoString*>(bridge.Invoke(text, object, nullptr)));
  // The runtime's reflection name, with the generic arguments written in angle brackets.
  MonoMethod* format = bridge.FindMethod(bridge.ApiClass("Vestra.Engine.ScriptText"), "TypeName", 1, true);
  if (format != nullptr) {
    // TypeName is called without a receiver, and its one argument is the reflection object of the
    // class, not the object being described.
    void* args[] = {platform::script::ScriptType(klass, bridge.domain()).TypeObject()};
    return platform::script::ToUtf8(reinterpret_cast<MonoString*>(bridge.Invoke(format, nullptr, args)));
  }
  return platform::script::ScriptType(klass, bridge.domain()).FullName();
}

// ---- stepping ----

namespace {

// Until and Poll are awaited in the same way; they differ in whether the condition is a script
// delegate or the state of an asynchronous operation.
enum class WaitKind { NextFrame, GameSeconds, RealSeconds, Until, Nested, Routine, Poll };

// Only the field that belongs to the kind is filled in. An untouched Wait means one frame.
struct Wait {
  WaitKind kind = WaitKind::NextFrame;
  double seconds = 0;
  std::shared_ptr<RoutineAdapter::Adaptor> nested;
  platform::engine::RoutineHandle handle;
  std::function<bool()> poll;
};

template <class T>
T FieldOf(MonoObject* object, const char* name) {
  // Mono copies the field's raw bytes into `value`, so T must have the managed field's exact size
  // and type: a float read as double would fill 4 of its 8 bytes. A field that is not found gives
  // T's zero value.
  T value{};
  if (MonoClassField* f = mono_class_get_field_from_name(mono_object_get_class(object), name))
    mono_field_get_value(object, f, &value);
  return value;
}

// What the current element of a routine asks it to wait for.
Wait Classify(DomainBridge& bridge, MonoObject* current) {
  // The yield instructions are matched by exact class, so a subclass of one is not recognised as
  // that instruction. Anything that matches no branch, such as a boxed number from `yield return
  // 5`, keeps the default and waits one frame.
  Wait w;
  if (current == nullptr) return w;
  MonoClass* k = mono_object_get_class(current);
  if (k == bridge.ApiClass("Vestra.Engine.WaitSeconds")) {
    w.kind = WaitKind::GameSeconds;
    w.seconds = FieldOf<float>(current, "seconds");
  } else if (k == bridge.ApiClass("Vestra.Engine.WaitRealSeconds")) {
    w.kind = WaitKind::RealSeconds;
    w.seconds = FieldOf<float>(current, "seconds");
  } else if (k == bridge.ApiClass("Vestra.Engine.WaitUntil")) {
    MonoObject* predicate = FieldOf<MonoObject*>(current, "predicate");
    MonoMethod* invoke = predicate ? mono_get_delegate_invoke(mono_object_get_class(predicate)) : nullptr;
    // The kind is still NextFrame here, so a WaitUntil without a predicate waits one frame instead
    // of polling an empty function.
    if (invoke == nullptr) return w;
    w.kind = WaitKind::Until;
    // The handle is shared by all copies of the function below and lives as long as the last of
    // them.
    auto held = std::make_shared<GcHandle>(bridge.domain()->Hold(predicate));
    auto domain = bridge.domain();
    w.poll = [held, domain, invoke] {
      MonoObject* r = platform::script::ScriptMethod(invoke, domain).InvokeRaw(held->Get(), nullptr);
      // A null result counts as false, so the routine keeps waiting.
      return r != nullptr && platform::script::Unbox<MonoBoolean>(r) != 0;
    };
  } else if (k == bridge.ApiClass("Vestra.Engine.Routine")) {
    w.kind = WaitKind::Routine;
    w.handle = Vestra::Core::ScriptRoutines::Find(FieldOf<std::int64_t>(current, "handle"));
  } else if (k == bridge.ApiClass("Vestra.Engine.AsyncOperation")) {
    w.kind = WaitKind::Poll;
    // Only the id is captured, so polling does not touch the managed operation object again.
    std::int64_t id = FieldOf<std::int64_t>(current, "handle");
    // This test comes last because it accepts any class that implements the interface, while the
    // ones above want one exact class.
    w.poll = [id] { return Vestra::Core::ManagedApi::AsyncOperationDone(id); };
  } else if (MonoClass* enumerator = bridge.ApiClass("System.Collections.IEnumerator");
             enumerator && mono_class_is_assignable_from(enumerator, k)) {
    w.kind = WaitKind::Nested;
    w.nested = RoutineAdapter::Wrap(bridge.domain(), current);
  }
  return w;
}

}  // namespace

// The adaptor is taken by value, so the coroutine's frame keeps it alive while it is suspended.
// For an enumerator that yields null, then WaitSeconds with 2, then ends, the steps are: advance,
// wait a frame, advance, wait 2 game seconds, advance to false, dispose.
Routine RoutineAdapter::Run(std::shared_ptr<Adaptor> routine) {
  auto bridge = DomainBridge::For(routine->appdomain);
  while (routine->MoveNext()) {
    // Current is read once for each successful advance, and the Wait is built anew each turn, so
    // its members can be moved from below.
    Wait w = Classify(*bridge, routine->Current());
    // The awaited objects are named locals: this compiler destroys some temporaries of a
    // co_await expression twice.
    switch (w.kind) {
      case WaitKind::NextFrame: co_await platform::engine::NextFrame{}; break;
      case WaitKind::GameSeconds: co_await platform::engine::WaitSeconds{w.seconds}; break;
      case WaitKind::RealSeconds: co_await platform::engine::WaitRealSeconds{w.seconds}; break;
      case WaitKind::Until:
      case WaitKind::Poll: {
        platform::engine::WaitUntil until{std::move(w.poll)};
        co_await until;
        break;
      }
      case WaitKind::Nested: {
        // The inner Run also disposes its enumerator, so that happens before the outer MoveNext is
        // called again.
        Routine nested = Run(std::move(w.nested));
        co_await std::move(nested);
        break;
      }
      case WaitKind::Routine: co_await w.handle; break;
    }
  }
  // Reached when MoveNext has given false, which includes an enumerator that yielded nothing.
  routine->Dispose();
}
