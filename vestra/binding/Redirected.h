// The managed API's implementations of the engine operations that serve script types through
// the adaptors and native types through the engine (docs/redirections.md): the operations of the
// redirection table (script_bridge/Redirections.h), which the internal calls of the managed
// classes call (bindings/SceneObjectComponents.cpp, Messages.cpp, Clones.cpp). Main thread only.
#pragma once

#include <mono/metadata/object.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/script/GcHandle.h"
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

  // GetComponent<T> / GetComponents<T> (rows 3 and 4): what the components of `sceneObject` are
  // to a script asking for `wanted`: the script object of an adaptor when it fits, the managed
  // object of a native component of that engine type. The first (null when none), or all in
  // component order.
  static MonoObject* GetComponent(platform::script::ScriptDomain& domain, platform::engine::SceneObject* sceneObject,
                                  MonoClass* wanted);
  static std::vector<platform::script::GcHandle> GetComponents(platform::script::ScriptDomain& domain,
                                                               platform::engine::SceneObject* sceneObject, MonoClass* wanted);
  // GetComponent(string) (row 5): the engine's component of that name, else the script object of
  // the first loaded type whose full name ends with it; null when none.
  static MonoObject* GetComponentByName(platform::script::ScriptDomain& domain, platform::engine::SceneObject* sceneObject,
                                        const std::string& name);

  // SendMessage, SendMessageUpwards, BroadcastMessage (rows 6 to 8): which 0 the object itself,
  // 1 and its ancestors, 2 and its descendants (any other: nothing). The warning line, the
  // object's script objects, the engine's own operation, then the others, each guarded. A
  // failure on the object itself (of a script method, or of the engine's own) propagates.
  static void SendMessage(platform::script::ScriptDomain* domain, platform::engine::SceneObject* sceneObject, int which,
                          const std::string& method, MonoObject* value, bool hasValue,
                          platform::engine::SendMessageOptions options);

  // FindObjectsOfType<T> (row 16): for a script class the script objects that the adaptors of every
  // loaded scene carry, inactive objects included; for an engine type its components on active
  // objects. None for null.
  static std::vector<platform::script::GcHandle> FindObjectsOfType(platform::script::ScriptDomain& domain, MonoClass* wanted);

  // Where Instantiate puts a clone: under `parent` (null: a root of the active scene), keeping
  // the world placement when `worldSpace`; or at a position and rotation.
  struct ClonePlacement {
    platform::engine::SceneObject* parent = nullptr;
    bool worldSpace = false;
    std::optional<std::pair<platform::engine::Vector3, platform::engine::Quaternion>> at;
  };
  // Instantiate (row 17): clones the scene object of `source` (the managed object given: a scene
  // object or a component by its native id `sourceId`, or a script object) through the engine,
  // then DoInstantiate. A scene object's clone, a script object's copy on the clone, or a native
  // component's counterpart on the clone; null when there is nothing to clone.
  static MonoObject* Instantiate(platform::script::ScriptDomain& domain, MonoObject* source, std::int64_t sourceId,
                                 const ClonePlacement& placement);
};

}  // namespace Vestra::Core
