// The interface of the registration classes that ScriptRuntimeLoader runs in order.
#pragma once

#include <memory>

namespace platform::script {
class ScriptDomain;
}

namespace Vestra::Interface {

class IRegisterHelper {
 public:
  virtual ~IRegisterHelper() = default;
  // Performs this class's registrations on the script domain.
  virtual void Register(const std::shared_ptr<platform::script::ScriptDomain>& appdomain) = 0;
};

}  // namespace Vestra::Interface
