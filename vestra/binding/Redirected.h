// The managed API's implementations of the engine operations that serve script types through
// the adaptors and native types through the engine (docs/redirections.md): the support
// operations of the redirection table (script_bridge/Redirections.h) and the internal calls
// that the managed classes make for them. Main thread only.
#pragma once

#include <mono/metadata/object.h>

#include <memory>
#include <string>
#include <string_view>

#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptType.h"

namespace Vestra::Core {

struct Redirected {
  // The behaviour base's name, as the warning lines say it.
  static constexpr const char* kBehaviourName = "Behaviour";
  // What the engine says when a behaviour component is made with a plain constructor instead of
  // being added to a scene object.
  static constexpr const char* kPlainConstructorWarning =
      "a behaviour component was created with a plain constructor; behaviours are added to scene objects with AddComponent";

  // Adds `type` to `sceneObject`: an engine component for a native type, else a script object
  // carried by the generic behaviour adaptor or by the dedicated adaptor of its native base.
  // The script class's constructor runs before the creation step (so that field initialisers do
  // not overwrite what OnCreate set). The added component's managed object, the script object,
  // or null (with an error line) when nothing could be added.
  static MonoObject* DoAddHotComponent(const platform::script::ScriptType& type, platform::engine::SceneObject* sceneObject,
                                       const std::shared_ptr<platform::script::ScriptDomain>& domain);

  // Serves a named message to the script objects the adaptors of `sceneObject` carry, when its
  // own active flag is set: the method of that name with one parameter (when a value is given),
  // then the parameterless one.
  static void DoSendToScriptObjects(platform::script::ScriptDomain& domain, platform::engine::SceneObject* sceneObject,
                                    std::string_view method, MonoObject* value, bool hasValue);

  // After the engine cloned `source` into `clone`: binds a clone without adaptors through the
  // class binding manager (its ClassBind components), else gives each adaptor of the clone a
  // copy of the script object of the source's adaptor at the same depth-first position and runs
  // the creation method. The clone's managed object, or, when `requested` is given, the first
  // copy of that class (null when none).
  static MonoObject* DoInstantiate(platform::engine::SceneObject* source, platform::engine::SceneObject* clone,
                                   platform::script::ScriptDomain& domain, MonoClass* requested);
};

// Binds the internal calls of the managed classes (called by RegisterBindingCalls).
void RegisterRedirectedCalls();

}  // namespace Vestra::Core
