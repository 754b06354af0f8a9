/*
 * Receives a JSON message, finds the script class and method it names and calls the method with
 * two strings. FromJson checks the message first, so malformed input throws before any script type
 * is looked up. The call then goes to the static method once, or to each live object that the
 * installed LiveScriptObjects function returns. RegisterType makes the entry point reachable by
 * name.
 */
#include "vestra/script_bridge/RegisterAndroidHelper.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/platform/script/ScriptDomain.h"

ArgsModel ArgsModel::FromJson(std::string_view json) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(json);
  } catch (const nlohmann::json::parse_error& e) {
    // Rethrown as invalid_argument, so that all malformed messages reach the caller as one
    // exception type.
    throw std::invalid_argument(std::string("CallScriptAction: the arguments are not JSON: ") + e.what());
  }
  if (!j.is_object()) throw std::invalid_argument("CallScriptAction: the arguments are not a JSON object");
  ArgsModel m;
  auto text = [&j](const char* key, std::string& out) {
    auto it = j.find(key);
    // An absent key and an explicit null both leave the field empty; a number or an object throws
    // instead of being converted.
    if (it == j.end() || it->is_null()) return;
    if (!it->is_string()) throw std::invalid_argument(std::string("CallScriptAction: \"") + key + "\" is not a text");
    out = it->get<std::string>();
  };
  text("args", m.args);
  text("eventName", m.eventName);
  text("className", m.className);
  text("methodName", m.methodName);
  return m;
}

void RegisterAndroidHelper::CallScriptAction(const std::string& args) {
  ArgsModel model = ArgsModel::FromJson(args);
  auto& domain = Vestra::Core::ManagedApi::CurrentDomain;
  if (!domain) return;
  auto type = domain->FindLoadedType(model.className);
  if (!type) {
    // The second lookup tells a name known outside the script assembly, which is an error, from an
    // unknown name, which is ignored.
    if (domain->FindType(model.className))
      throw std::invalid_argument("CallScriptAction: " + model.className +
                                  " is not a class of the script assembly; only script classes can be called");
    return;
  }
  auto method = type->Method(model.methodName, 2);
  if (!method) return;
  // Only a method that takes the two texts: anything else would receive texts where it expects
  // other values.
  for (const auto& parameter : method->ParameterTypes())
    if (parameter.FullName() != "System.String") return;
  // The event name comes first, then the arguments. The two strings are made once, so all
  // receivers get the same objects.
  std::vector<MonoObject*> argv{reinterpret_cast<MonoObject*>(domain->NewString(model.eventName)),
                                reinterpret_cast<MonoObject*>(domain->NewString(model.args))};
  if (method->IsStatic()) {
    method->Invoke(nullptr, argv);
    return;
  }
  if (!LiveScriptObjects) return;
  // The list is complete before the first call. An exception from one object leaves the loop, and
  // the objects after it are not called.
  for (const auto& target : LiveScriptObjects(*type)) method->Invoke(target.Get(), argv);
}

void RegisterAndroidHelper::RegisterType() {
  using platform::engine::TypeRegistry;
  // The registry is asked first, so a repeated call does not register the name again.
  if (TypeRegistry::Find("RegisterAndroidHelper")) return;
  TypeRegistry::Register<RegisterAndroidHelper>("RegisterAndroidHelper").Method("CallScriptAction", &RegisterAndroidHelper::CallScriptAction);
}
