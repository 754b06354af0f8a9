// Named messages and delayed calls: registered methods reached by name.
#include "vestra/platform/engine/internal/Lifecycle.h"
#include "vestra/platform/engine/TypeRegistry.h"

namespace platform::engine {

using detail::DispatchScope;
using detail::Guard;
using detail::Lifecycle;
using detail::world;

namespace {

// Delivers to one object; true when some component had a receiving method.
bool Deliver(SceneObject* o, std::string_view method, const FieldValue& value) {
  if (!o->IsAlive() || !o->activeInHierarchy()) return false;
  bool hasValue = !std::holds_alternative<std::monostate>(value);
  bool received = false;
  for (auto& r : std::vector<Ref<Component>>(o->components().begin(), o->components().end())) {
    Component* c = r.Get();
    if (!c) continue;
    const TypeInfo* t = c->type();
    if (!t) continue;
    const MethodInfo* m = t->FindMethod(method, hasValue ? 1 : 0);
    if (!m) m = t->FindMethod(method, hasValue ? 0 : 1);
    if (!m) continue;
    received = true;
    Guard([&] { m->invoke(*c, value); });
  }
  return received;
}

bool Finish(bool received, std::string_view method, SceneObject* o, SendMessageOptions options) {
  if (!received && options == SendMessageOptions::RequireReceiver)
    Console::LogError("SendMessage " + std::string(method) + " has no receiver on \"" + o->name() +
                      "\" (register the method with TypeRegistry, or pass DontRequireReceiver)");
  return received;
}

}  // namespace

bool SceneObject::SendMessage(std::string_view method, const FieldValue& value, SendMessageOptions options) {
  DispatchScope scope;
  return Finish(Deliver(this, method, value), method, this, options);
}

bool SceneObject::SendMessageUpwards(std::string_view method, const FieldValue& value, SendMessageOptions options) {
  DispatchScope scope;
  std::vector<Ref<SceneObject>> chain;
  for (SceneObject* o = this; o; o = o->parent()) chain.emplace_back(o);
  bool received = false;
  for (auto& r : chain)
    if (SceneObject* o = r.Get()) received |= Deliver(o, method, value);
  return Finish(received, method, this, options);
}

bool SceneObject::BroadcastMessage(std::string_view method, const FieldValue& value, SendMessageOptions options) {
  DispatchScope scope;
  std::vector<Ref<SceneObject>> all;
  ForEachInTree(false, [&all](const SceneObject* o) { all.emplace_back(const_cast<SceneObject*>(o)); });
  bool received = false;
  for (auto& r : all)
    if (SceneObject* o = r.Get()) received |= Deliver(o, method, value);
  return Finish(received, method, this, options);
}

void Behaviour::Invoke(std::string method, double seconds) {
  if (!IsAlive()) return;
  world().invocations.push_back({Ref<Behaviour>(this), std::move(method), world().time + std::max(0.0, seconds), -1.0});
}

void Behaviour::InvokeRepeating(std::string method, double firstDelay, double interval) {
  if (!IsAlive()) return;
  world().invocations.push_back(
      {Ref<Behaviour>(this), std::move(method), world().time + std::max(0.0, firstDelay), std::max(0.0, interval)});
}

void Behaviour::CancelInvoke() {
  for (auto& i : world().invocations)
    if (i.target == this) i.cancelled = true;
}

void Behaviour::CancelInvoke(std::string_view method) {
  for (auto& i : world().invocations)
    if (i.target == this && i.method == method) i.cancelled = true;
}

bool Behaviour::IsInvoking() const {
  for (auto& i : world().invocations)
    if (!i.cancelled && i.target.Get() == this) return true;
  return false;
}

bool Behaviour::IsInvoking(std::string_view method) const {
  for (auto& i : world().invocations)
    if (!i.cancelled && i.target.Get() == this && i.method == method) return true;
  return false;
}

namespace detail {

void Lifecycle::RunInvocations() {
  World& w = world();
  // Calls added by a call wait for the next frame.
  const size_t n = w.invocations.size();
  for (size_t k = 0; k < n; ++k) {
    for (int repeats = 0; repeats < 1000; ++repeats) {
      Invocation& i = w.invocations[k];
      Behaviour* b = i.target.Get();
      if (!b || i.cancelled || i.due > w.time + 1e-9) break;
      if (i.interval < 0) i.cancelled = true;  // once
      else i.due += i.interval > 0 ? i.interval : (w.time - i.due) + 1e-6;
      std::string method = i.method;
      double interval = i.interval;
      const TypeInfo* t = b->type();
      const MethodInfo* m = t ? t->FindMethod(method, 0) : nullptr;
      if (!m) {
        Console::LogError("Invoke: \"" + method + "\" is not a registered parameterless method of " +
                          b->TypeFullName() + "; the call is dropped");
        w.invocations[k].cancelled = true;
        break;
      }
      Guard([&] { m->invoke(*b, FieldValue{}); });
      if (interval <= 0) break;  // once, or at most once per frame
    }
  }
  std::erase_if(w.invocations, [](const Invocation& i) { return i.cancelled || !i.target; });
}

}  // namespace detail
}  // namespace platform::engine
