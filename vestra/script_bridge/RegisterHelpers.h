// The registration classes of the launcher's registration sequence (ScriptRuntimeLoader, steps
// 1 to 7). Each is a process-wide singleton: HelperRegister creates Instance once with the
// parameterless constructor and calls Instance->Register with the domain, so a later assembly
// load reuses the same object.
//
// What each registers (adaptors, redirections, delegate shapes and conversions, JSON mapper
// exporters and importers, value-type binders) is filled in by the script bridge; until then a
// Register call records nothing but its call.
#pragma once

#include <memory>

#include "vestra/script_bridge/IRegisterHelper.h"

namespace Vestra::Helper {

template <class Self>
class RegisterHelper : public Interface::IRegisterHelper {
 public:
  static inline std::unique_ptr<Self> Instance;
  static void HelperRegister(const std::shared_ptr<platform::script::ScriptDomain>& appdomain) {
    if (!Instance) Instance = std::make_unique<Self>();
    Instance->Register(appdomain);
  }
};

// Cross-binding adaptors.
class RegisterCrossBindingAdaptorHelper : public RegisterHelper<RegisterCrossBindingAdaptorHelper> {
 public:
  void Register(const std::shared_ptr<platform::script::ScriptDomain>& appdomain) override;
};
// Method redirections.
class RegisterCLRMethodRedirectionHelper : public RegisterHelper<RegisterCLRMethodRedirectionHelper> {
 public:
  void Register(const std::shared_ptr<platform::script::ScriptDomain>& appdomain) override;
};
// Delegate signatures without result.
class RegisterMethodDelegateHelper : public RegisterHelper<RegisterMethodDelegateHelper> {
 public:
  void Register(const std::shared_ptr<platform::script::ScriptDomain>& appdomain) override;
};
// Delegate signatures with result.
class RegisterFunctionDelegateHelper : public RegisterHelper<RegisterFunctionDelegateHelper> {
 public:
  void Register(const std::shared_ptr<platform::script::ScriptDomain>& appdomain) override;
};
// Delegate conversions.
class RegisterDelegateConvertorHelper : public RegisterHelper<RegisterDelegateConvertorHelper> {
 public:
  void Register(const std::shared_ptr<platform::script::ScriptDomain>& appdomain) override;
};
// JSON mapper exporters and importers.
class RegisterJsonMapperHelper : public RegisterHelper<RegisterJsonMapperHelper> {
 public:
  void Register(const std::shared_ptr<platform::script::ScriptDomain>& appdomain) override;
};
// Value-type binders.
class RegisterValueTypeBinderHelper : public RegisterHelper<RegisterValueTypeBinderHelper> {
 public:
  void Register(const std::shared_ptr<platform::script::ScriptDomain>& appdomain) override;
};

}  // namespace Vestra::Helper
