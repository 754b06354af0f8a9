// The extern of managed/Messages.cs: Vestra.Engine.SceneObject's named messages (redirection rows
// 6 to 8, binding/Redirected.h).
#include "vestra/binding/Redirected.h"
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"

namespace Vestra::Bindings::internal {
namespace {

using platform::engine::SceneObject;

// which: 0 the object itself, 1 and its ancestors, 2 and its descendants; options: 1
// DontRequireReceiver, else RequireReceiver. The failure of a script method on the object itself
// (or of the engine's own operation) is returned as text, for the managed side to raise; null
// when there was none.
MonoString* SendMessageNative(std::int64_t id, int which, MonoString* methodName, MonoObject* value, MonoBoolean hasValue,
                              int options) {
  platform::script::ScriptDomain* domain = Calling();
  try {
    auto opts = options == 1 ? platform::engine::SendMessageOptions::DontRequireReceiver
                             : platform::engine::SendMessageOptions::RequireReceiver;
    Core::Redirected::SendMessage(domain, As<SceneObject>(id), which, platform::script::ToUtf8(methodName), value, hasValue != 0,
                                  opts);
    return nullptr;
  } catch (const std::exception& e) {
    return NewString(e.what());
  }
}

}  // namespace

void BindMessages(Binder& bind) {
  auto send = bind("Vestra.Engine.SceneObject::SendMessageNative", &SendMessageNative);
  const std::string str = "System.String", o = "System.Object", opts = "Vestra.Engine.SendMessageOptions";
  const std::pair<int, const char*> messages[] = {{6, "SendMessage"}, {7, "SendMessageUpwards"}, {8, "BroadcastMessage"}};
  for (auto [row, name] : messages)
    for (const std::string r : {"Vestra.Engine.SceneObject", "Vestra.Engine.Component"})
      for (auto params : std::vector<std::vector<std::string>>{{str}, {str, o}, {str, opts}, {str, o, opts}})
        send.Serves({row, "send a named message", r, name, 0, params});
}

}  // namespace Vestra::Bindings::internal
