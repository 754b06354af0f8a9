// The registrations performed on a freshly loaded script domain, in their fixed order:
//
//    1. RegisterCrossBindingAdaptorHelper::HelperRegister    cross-binding adaptors
//    2. RegisterCLRMethodRedirectionHelper::HelperRegister   method redirections
//    3. RegisterMethodDelegateHelper::HelperRegister         delegate signatures without result
//    4. RegisterFunctionDelegateHelper::HelperRegister       delegate signatures with result
//    5. RegisterDelegateConvertorHelper::HelperRegister      delegate conversions
//    6. RegisterJsonMapperHelper::HelperRegister             JSON mapper exporters and importers
//    7. RegisterValueTypeBinderHelper::HelperRegister        value-type binders
//    8. the protocol-buffers serializer's own redirections   (ProtobufRegistration, when set)
//    9. the JSON mapper's own redirections                   (JsonMapperRegistration, when set)
//   10. the generated binding registrar: the class named GeneratedBindingsType, when it exists
//       and has a public static Initialize, is run with the domain; otherwise skipped silently.
//
// Native code has no run-time lookup of static methods by name, so a generated registrar makes
// itself known by adding its Initialize under its full type name (RegisterBindings).
// Failures are not caught here; they reach the launcher's caller.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::script {
class ScriptDomain;
}

class ScriptRuntimeLoader {
 public:
  using Domain = std::shared_ptr<platform::script::ScriptDomain>;
  using Registration = std::function<void(const Domain&)>;

  static constexpr std::string_view GeneratedBindingsType = "Vestra.Generated.ScriptBindings";

  static void InitializeScriptRuntime(const Domain& appdomain);

  // Steps 8 and 9: installed by the serializer and the JSON mapper of the platform. The
  // protocol-buffers serializer of the managed API (managed/Protobuf*.cs) needs none: its models
  // live in the managed API's statics, which each domain has anew (docs/protobuf.md).
  static inline Registration ProtobufRegistration;
  static inline Registration JsonMapperRegistration;

  // Step 10: a class's public static Initialize, by the class's full name.
  static void RegisterBindings(std::string typeFullName, Registration initialize);
  static void ForgetBindings(std::string_view typeFullName);

  // Sees the name of each step just before it runs ("RegisterCrossBindingAdaptorHelper", ...,
  // "Protobuf", "JsonMapper", the registrar's full name); for diagnostics and tests.
  static inline std::function<void(std::string_view step)> StepObserver;
};
