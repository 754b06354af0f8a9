#include "vestra/script_bridge/AdaptorRegistrations.h"

#include "vestra/script_bridge/AsyncStateMachineAdaptor.h"
#include "vestra/script_bridge/BehaviourAdapter.h"
#include "vestra/script_bridge/ExceptionAdapter.h"
#include "vestra/script_bridge/RoutineAdapter.h"
#include "vestra/script_bridge/ValueTypeBinders.h"

namespace Vestra::Helper {

std::vector<AdaptorFactory>& ProgramAdaptorTypes() {
  static std::vector<AdaptorFactory> types = {
      [] { return std::make_shared<RoutineAdapter>(); },
      [] { return std::make_shared<ExceptionAdapter>(); },
      [] { return std::make_shared<IAsyncStateMachineClassInheritanceAdaptor>(); },
      [] { return std::make_shared<BehaviourAdapter>(); },
  };
  return types;
}

void RegisterProgramAdaptors(const std::shared_ptr<platform::script::ScriptDomain>& appdomain) {
  for (const AdaptorFactory& make : ProgramAdaptorTypes()) {
    std::shared_ptr<platform::script::CrossBindingAdaptor> adaptor = make ? make() : nullptr;
    if (adaptor) appdomain->RegisterCrossBindingAdaptor(std::move(adaptor));
  }
  IAsyncStateMachineClassInheritanceAdaptor::InstallMainThreadContext(appdomain);
}

void RegisterVectorBinders(const std::shared_ptr<platform::script::ScriptDomain>& appdomain) {
  appdomain->RegisterValueTypeBinder(Vector3Binder::kType, std::make_shared<Vector3Binder>());
  appdomain->RegisterValueTypeBinder(QuaternionBinder::kType, std::make_shared<QuaternionBinder>());
  appdomain->RegisterValueTypeBinder(Vector2Binder::kType, std::make_shared<Vector2Binder>());
}

}  // namespace Vestra::Helper
