#include "script_bridge/RegisterHelpers.h"

#include "script_bridge/AdaptorRegistrations.h"

namespace Vestra::Helper {

// The script bridge fills these in.
void RegisterCrossBindingAdaptorHelper::Register(const std::shared_ptr<platform::script::ScriptDomain>& appdomain) {
  RegisterProgramAdaptors(appdomain);
}
void RegisterCLRMethodRedirectionHelper::Register(const std::shared_ptr<platform::script::ScriptDomain>&) {}
void RegisterMethodDelegateHelper::Register(const std::shared_ptr<platform::script::ScriptDomain>&) {}
void RegisterFunctionDelegateHelper::Register(const std::shared_ptr<platform::script::ScriptDomain>&) {}
void RegisterDelegateConvertorHelper::Register(const std::shared_ptr<platform::script::ScriptDomain>&) {}
void RegisterJsonMapperHelper::Register(const std::shared_ptr<platform::script::ScriptDomain>&) {}
void RegisterValueTypeBinderHelper::Register(const std::shared_ptr<platform::script::ScriptDomain>& appdomain) {
  RegisterVectorBinders(appdomain);
}

}  // namespace Vestra::Helper
