// The extern of managed/ToolsTypes.cs: Vestra.Core.Tools.FindObjectsOfTypeAll (binding/Tools.h).
#include "vestra/binding/ToolsTypes.h"
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"

namespace Vestra::Bindings::internal {
namespace {

MonoArray* FindObjectsOfTypeAllNative(MonoObject* type) {
  return GuardedOr<MonoArray*>(nullptr, [&]() -> MonoArray* {
    platform::script::ScriptDomain* domain = Calling();
    if (domain == nullptr) return nullptr;
    // Matches are kept as handles while the array is made.
    return ToArray(*domain, Core::Tools::FindObjectsOfTypeAll(*domain, ClassOf(type)));
  });
}

}  // namespace

void BindToolsTypes(Binder& bind) { bind("Vestra.Core.Tools::FindObjectsOfTypeAllNative", &FindObjectsOfTypeAllNative); }

}  // namespace Vestra::Bindings::internal
