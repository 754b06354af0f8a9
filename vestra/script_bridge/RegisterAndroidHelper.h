// The component through which the Android Java side calls a method of the scripts by name.
//
// The Java side sends "CallScriptAction" with a JSON ArgsModel through the engine's
// message-by-name facility to the scene object that carries this component:
//
//   {"className": "HotUpdateScripts.Chat", "methodName": "OnPushMessage",
//    "eventName": "push", "args": "{\"id\":7}"}
//
// CallScriptAction looks the class up among the script assembly's types of the current script
// domain and calls methodName with the two texts (eventName, args). A static method runs once,
// without an instance. For an instance method, each live script object of that class carried
// by an active behaviour adaptor receives the call, in adaptor order (the objects that the
// spec's lookup delivers as one array; an array cannot be the receiver of a method of the
// class, so it is applied element by element). A class or method (two text parameters) that is
// not found makes the call do nothing; a class of that name that is no script class (a class of the
// managed API or the base library) is an error. Nothing is caught: malformed JSON, a native
// class and failures of the method reach the sender of the message. Main thread only.
#pragma once

#include <mono/metadata/object.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vestra/platform/engine/Component.h"
#include "vestra/platform/script/ScriptType.h"
#include "vestra/platform/script/ScriptValue.h"

// The argument record: the keys "args", "eventName", "className", "methodName" (texts; a
// missing key reads as empty).
struct ArgsModel {
  std::string args;
  std::string eventName;
  std::string className;
  std::string methodName;

  // Throws std::invalid_argument for text that is not a JSON object of texts.
  static ArgsModel FromJson(std::string_view json);
};

class RegisterAndroidHelper : public platform::engine::Behaviour {
 public:
  void CallScriptAction(const std::string& args);

  // The live script objects of a class, in adaptor order: installed by the class-binding layer
  // (its hot component lookup over all behaviour adaptors; ClassBind::RegisterType, which the
  // launcher's creation hook calls). None while it is not installed.
  static inline std::function<std::vector<platform::script::ScriptObject>(const platform::script::ScriptType&)> LiveScriptObjects;

  // Registers "RegisterAndroidHelper" with its message "CallScriptAction" (idempotent).
  static void RegisterType();
};
