#include "vestra/script_bridge/RegisterHelpers.h"

#include "vestra/script_bridge/AdaptorRegistrations.h"
#include "vestra/script_bridge/ProtectedIntBinder.h"
#include "vestra/script_bridge/Redirections.h"

namespace Vestra::Helper {

// The delegate shapes and conversions are in DelegateRegistrations.cpp, the JSON mapper's
// pairs in JsonMapperRegistration.cpp, the adaptors in AdaptorRegistrations.cpp.
void RegisterCrossBindingAdaptorHelper::Register(const std::shared_ptr<platform::script::ScriptDomain>& appdomain) {
  RegisterProgramAdaptors(appdomain);
}
// The table of operations the managed API serves for scripts (Redirections.h); a form that
// has an entry already keeps it.
void RegisterCLRMethodRedirectionHelper::Register(const std::shared_ptr<platform::script::ScriptDomain>& appdomain) {
  RegisterMethodRedirections(*appdomain);
}
void RegisterValueTypeBinderHelper::Register(const std::shared_ptr<platform::script::ScriptDomain>& appdomain) {
  RegisterVectorBinders(appdomain);
  // After the vector and rotation binders: the protected int's own (ProtectedIntBinder.h).
  RegisterProtectedIntBinder(*appdomain);
}

}  // namespace Vestra::Helper
