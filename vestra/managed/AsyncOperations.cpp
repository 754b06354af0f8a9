// Native operations as script routines wait for them: Vestra.Engine.AsyncOperation (bound in
// bindings/Routines.cpp).
#include <stdexcept>
#include <unordered_map>

#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/script/ScriptDomain.h"

namespace Vestra::Core {
namespace {

struct Operations {
  std::unordered_map<std::int64_t, std::function<bool()>> pending;  // done ones are dropped
  std::int64_t next = 1;
};
Operations& operations() {
  static Operations o;
  return o;
}

}  // namespace

MonoObject* ManagedApi::NewAsyncOperation(platform::script::ScriptDomain& domain, std::function<bool()> isDone) {
  auto type = domain.FindType("Vestra.Engine.AsyncOperation");
  if (!type)
    throw std::logic_error(std::string("the script domain does not know Vestra.Engine.AsyncOperation: load a script "
                                       "assembly that references ") + AssemblyName + " first");
  Operations& ops = operations();
  std::int64_t id = ops.next++;
  if (isDone) ops.pending.emplace(id, std::move(isDone));
  MonoObject* operation = type->CreateUninitialized();
  type->Field("handle")->Set<std::int64_t>(operation, id);
  return operation;
}

bool ManagedApi::AsyncOperationDone(std::int64_t handle) {
  auto& pending = operations().pending;
  auto it = pending.find(handle);
  if (it == pending.end()) return true;
  if (!it->second()) return false;
  pending.erase(it);
  return true;
}

}  // namespace Vestra::Core
