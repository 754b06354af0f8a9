// ClassBind: the component through which a scene declares the script behaviours of a scene
// object.
//
// Its one stored field, scriptsToBind, lists declarations (ClassData.h): a script class and the
// values its fields receive. The binding manager (ClassBindMgr.h) finds every ClassBind of the
// loaded scenes and, in one pass, adds all declared classes (AddClass), then assigns all
// declared values (SetVal), then activates every declaration (Active); a ClassBind removes
// itself once its declarations are activated. docs/class-binding.md has the whole story.
//
//   {"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [
//      {"className": "Door", "fields": [{"fieldType": 0, "fieldName": "speed", "value": "2.5"}]}]}}
//
// Every failure of one declaration or one field value is an error line (Log::PrintError) and
// the pass goes on; failures raised by script code (a constructor, a creation method) are not
// caught and end the pass. Scripts reach AddClass and Active through the managed class
// Vestra.Core.ClassBind (managed/ClassBind.cs). Main thread only.
#pragma once

#include <mono/metadata/object.h>

#include <memory>
#include <vector>

#include "vestra/binding/ClassData.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/SceneObject.h"

namespace Vestra::Core {

class ClassBind : public platform::engine::Behaviour {
 public:
  static constexpr const char* TypeName = "Vestra.Core.ClassBind";
  // The name under which the creation method is looked up on adaptors and script classes: the
  // engine's component-creation callback.
  static constexpr const char* CreationMethod = "OnCreate";

  // The declarations, in order; a null element is empty and skipped everywhere. By default one
  // empty element.
  std::vector<std::shared_ptr<ClassData>> scriptsToBind{nullptr};

  // A binding pass over this component, unless the last discovery found it already.
  void BindSelf();

  // Creates the declared script object with the adaptor that carries it on this scene object
  // (left disabled). Returns the script object, or null after an error line (unknown class, no
  // adaptor for its native base).
  MonoObject* AddClass(ClassData& classData);
  // Assigns the declared field values to the declaration's script object.
  void SetVal(ClassData& classData);
  // Enables the adaptor and runs the creation method (or, with activeAfter false, only removes
  // this component).
  void Active(ClassData& classData);
  // Destroys this component at the end of the frame.
  void Remove();

  // A scene object the search of active objects cannot see: `value` "Root/Hidden/Child" names
  // the active object Root and the path below it (inactive descendants found too). Null, after
  // an error line, when there is none.
  platform::engine::SceneObject* FindSubSceneObject(ClassField& field);

  // The name that error lines give this component: its scene object's.
  const std::string& ComponentName() const { return name(); }

  // Registers ClassBind and ClassBindMgr with the type registry and the declarations' document
  // form (idempotent), so scene and prefab documents can hold them; installs
  // RegisterAndroidHelper::LiveScriptObjects (the script objects of a class on the adaptors of
  // enabled behaviours on active objects) unless one is set. The launcher's creation hook calls it.
  static void RegisterType();
};

}  // namespace Vestra::Core
