// The externs of managed/DelayedCalls.cs: the engine's own delayed calls on a behaviour (for
// names the script class does not have; redirection rows 11 to 14) and the time scale the
// managed delays follow.
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Time.h"

namespace Vestra::Bindings::internal {
namespace {

using platform::engine::Behaviour;
using platform::script::ToUtf8;

// The method travels as a name, converted to UTF-8 here; the engine's behaviour does the
// scheduling. An id without a Behaviour schedules nothing.
void InvokeNative(std::int64_t id, MonoString* method, float seconds) {
  if (auto* b = As<Behaviour>(id)) b->Invoke(ToUtf8(method), seconds);
}
void InvokeRepeatingNative(std::int64_t id, MonoString* method, float delay, float interval) {
  if (auto* b = As<Behaviour>(id)) b->InvokeRepeating(ToUtf8(method), delay, interval);
}
// method null: all of them.
void CancelInvokeNative(std::int64_t id, MonoString* method) {
  // The null test must stay ahead of the conversion, since null selects the overload without a
  // name instead of naming a method.
  auto* b = As<Behaviour>(id);
  if (!b) return;
  if (method) b->CancelInvoke(ToUtf8(method));
  else b->CancelInvoke();
}
// A null method asks whether any call is pending, a name asks about that method only. No Behaviour
// means nothing is pending, hence false.
MonoBoolean IsInvokingNative(std::int64_t id, MonoString* method) {
  auto* b = As<Behaviour>(id);
  if (!b) return false;
  return method ? b->IsInvoking(ToUtf8(method)) : b->IsInvoking();
}
// Narrowed to float to match the managed System.Single.
float TimeScale() { return float(platform::engine::Time::timeScale()); }

}  // namespace

void BindDelayedCalls(Binder& bind) {
  // Bound on the helper class and without a redirection form, as it serves the managed delays and
  // not a script-facing Behaviour method.
  bind("Vestra.Helper.RegisterCLRMethodRedirectionHelper::TimeScale", &TimeScale);
  const std::string beh = "Vestra.Engine.Behaviour", str = "System.String", flt = "System.Single";
  bind("Vestra.Engine.Behaviour::InvokeNative", &InvokeNative)
      .Serves({11, "call a named method after a delay", beh, "Invoke", 0, {str, flt}});
  bind("Vestra.Engine.Behaviour::InvokeRepeatingNative", &InvokeRepeatingNative)
      .Serves({12, "call a named method repeatedly", beh, "InvokeRepeating", 0, {str, flt, flt}});
  // Both CancelInvoke overloads arrive at this one extern, told apart by whether the method is
  // null; IsInvoking below works the same way.
  bind("Vestra.Engine.Behaviour::CancelInvokeNative", &CancelInvokeNative)
      .Serves({13, "cancel pending calls", beh, "CancelInvoke", 0, {}})
      .Serves({13, "cancel pending calls", beh, "CancelInvoke", 0, {str}});
  bind("Vestra.Engine.Behaviour::IsInvokingNative", &IsInvokingNative)
      .Serves({14, "test for pending calls", beh, "IsInvoking", 0, {}})
      .Serves({14, "test for pending calls", beh, "IsInvoking", 0, {str}});
}

}  // namespace Vestra::Bindings::internal
