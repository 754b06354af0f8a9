// Object identity between managed and native code: ids handed out for engine objects, resolved
// back through weak handles (a destroyed object resolves to null), and the native counterpart
// of a script object.
#include <algorithm>
#include <unordered_map>

#include "vestra/managed/ManagedApi.h"

namespace Vestra::Core {
namespace {

using platform::engine::Object;
using platform::engine::Ref;

// Ids handed to managed code, with a weak handle each. Entries of destroyed objects are
// dropped when looked up, and swept whenever the table has doubled since the last sweep.
struct Known {
  std::unordered_map<std::int64_t, Ref<Object>> refs;
  size_t sweepAt = 1024;
};
Known& known() {
  static Known k;
  return k;
}

}  // namespace

std::int64_t ManagedApi::Remember(Object* native) {
  if (native == nullptr || !native->IsAlive()) return 0;
  Known& k = known();
  std::int64_t id = native->instanceId();
  k.refs.try_emplace(id, Ref<Object>(native));
  if (k.refs.size() >= k.sweepAt) {
    std::erase_if(k.refs, [](const auto& entry) { return !entry.second; });
    k.sweepAt = std::max<size_t>(1024, 2 * k.refs.size());
  }
  return id;
}

Object* ManagedApi::Resolve(std::int64_t id) {
  if (id == 0) return nullptr;
  Known& k = known();
  auto it = k.refs.find(id);
  if (it == k.refs.end()) return nullptr;
  Object* o = it->second.Get();
  if (o == nullptr) k.refs.erase(it);
  return o;
}

void ManagedApi::SetCounterpart(platform::script::ScriptDomain& domain, MonoObject* script, Object* native) {
  domain.SetNativeCounterpart(script, reinterpret_cast<void*>(static_cast<std::intptr_t>(Remember(native))));
}

Object* ManagedApi::CounterpartOf(const platform::script::ScriptDomain& domain, MonoObject* script) {
  return Resolve(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(domain.NativeCounterpart(script))));
}

}  // namespace Vestra::Core
