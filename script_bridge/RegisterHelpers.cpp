#include "script_bridge/RegisterHelpers.h"

#include "script_bridge/ProtectedIntBinder.h"

namespace Vestra::Helper {

// The script bridge fills these in. The delegate shapes and conversions are in
// DelegateRegistrations.cpp, the JSON mapper's pairs in JsonMapperRegistration.cpp.
void RegisterCrossBindingAdaptorHelper::Register(const std::shared_ptr<platform::script::ScriptDomain>&) {}
void RegisterCLRMethodRedirectionHelper::Register(const std::shared_ptr<platform::script::ScriptDomain>&) {}
void RegisterValueTypeBinderHelper::Register(const std::shared_ptr<platform::script::ScriptDomain>& appdomain) {
  // After the vector and rotation binders: the protected int's own (ProtectedIntBinder.h).
  RegisterProtectedIntBinder(*appdomain);
}

}  // namespace Vestra::Helper
