#include "vestra/script_bridge/NativeObservables.h"

#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace Vestra::Helper {
namespace {

using Core::BindableProperty;
using Core::ObjectRef;
using platform::script::ScriptDomain;
using LongProperty = BindableProperty<std::int64_t>;
using ObjectProperty = BindableProperty<ObjectRef>;
using Held = NativeObservables::Held;

struct Views {
  std::mutex lock;  // a view's finalizer releases on its own thread
  std::unordered_map<std::int64_t, Held> held;
  std::int64_t next = 1;
};
Views& views() {
  static Views v;
  return v;
}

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

MonoObject* NativeObservables::Wrap(ScriptDomain& domain, std::shared_ptr<LongProperty> property) {
  if (!property) return nullptr;
  return MakeView(domain, std::weak_ptr<LongProperty>(property), "Long");
}
MonoObject* NativeObservables::Wrap(ScriptDomain& domain, std::shared_ptr<ObjectProperty> property) {
  if (!property) return nullptr;
  return MakeView(domain, std::weak_ptr<ObjectProperty>(property), "Object");
}
size_t NativeObservables::Count() {
  Views& v = views();
  std::lock_guard guard(v.lock);
  return v.held.size();
}

Held NativeObservables::Find(std::int64_t id) {
  Views& v = views();
  std::lock_guard guard(v.lock);
  auto it = v.held.find(id);
  if (it == v.held.end()) throw std::logic_error("the native observable of this view was released");
  return it->second;
}
void NativeObservables::Release(std::int64_t id) {
  Views& v = views();
  std::lock_guard guard(v.lock);
  v.held.erase(id);
}

}  // namespace Vestra::Helper
