/*
 * Prepares a script domain by running the registrations one after another, announcing each to the
 * observer first. The generated registrar comes from a process-wide table, so it must be added
 * before InitializeScriptRuntime runs to take effect on that domain.
 */
#include "vestra/script_bridge/ScriptRuntimeLoader.h"

#include <map>

#include "vestra/script_bridge/RegisterHelpers.h"

namespace {

// Built on first use, so it can be filled even during static initialization. The transparent
// comparison lets find take a string_view without building a string.
std::map<std::string, ScriptRuntimeLoader::Registration, std::less<>>& bindings() {
  static std::map<std::string, ScriptRuntimeLoader::Registration, std::less<>> b;
  return b;
}

void Step(std::string_view name) {
  if (ScriptRuntimeLoader::StepObserver) ScriptRuntimeLoader::StepObserver(name);
}

}  // namespace

// A second registration under the same name replaces the first.
void ScriptRuntimeLoader::RegisterBindings(std::string typeFullName, Registration initialize) {
  bindings()[std::move(typeFullName)] = std::move(initialize);
}

// An unknown name is ignored.
void ScriptRuntimeLoader::ForgetBindings(std::string_view typeFullName) {
  auto it = bindings().find(typeFullName);
  if (it != bindings().end()) bindings().erase(it);
}

void ScriptRuntimeLoader::InitializeScriptRuntime(const Domain& appdomain) {
  using namespace Vestra::Helper;
  Step("RegisterCrossBindingAdaptorHelper");
  RegisterCrossBindingAdaptorHelper::HelperRegister(appdomain);
  Step("RegisterCLRMethodRedirectionHelper");
  RegisterCLRMethodRedirectionHelper::HelperRegister(appdomain);
  Step("RegisterMethodDelegateHelper");
  RegisterMethodDelegateHelper::HelperRegister(appdomain);
  Step("RegisterFunctionDelegateHelper");
  RegisterFunctionDelegateHelper::HelperRegister(appdomain);
  Step("RegisterDelegateConvertorHelper");
  RegisterDelegateConvertorHelper::HelperRegister(appdomain);
  Step("RegisterJsonMapperHelper");
  RegisterJsonMapperHelper::HelperRegister(appdomain);
  Step("RegisterValueTypeBinderHelper");
  RegisterValueTypeBinderHelper::HelperRegister(appdomain);
  if (ProtobufRegistration) {
    Step("Protobuf");
    ProtobufRegistration(appdomain);
  }
  if (JsonMapperRegistration) {
    Step("JsonMapper");
    JsonMapperRegistration(appdomain);
  }
  auto it = bindings().find(GeneratedBindingsType);
  // An empty function under the name counts as absent, and no step is announced for it.
  if (it != bindings().end() && it->second) {
    Step(GeneratedBindingsType);
    it->second(appdomain);
  }
}
