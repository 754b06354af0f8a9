// The class-binding declarations a scene stores on a ClassBind component (ClassBind.h): one
// ClassData per declared script class, one ClassField per declared field value.
//
//   {"classNamespace": "HotUpdateScripts", "className": "Door", "activeAfter": true,
//    "fields": [{"fieldType": 0, "fieldName": "speed", "value": "2.5"},
//               {"fieldType": 3, "fieldName": "hinge", "value": "", "sceneObject": {"ref": 7}}]}
//
// The stored fields and their defaults are the document form (docs/formats.md). The run-time
// state of a declaration (BoundData, Added, Activated, ClrInstance, ClassType) is never stored:
// a copy of the scene object starts with fresh declarations.
//
// An empty element of a list of declarations or of field values is a null entry (JSON null):
// the binding skips it everywhere. Records are shared (std::shared_ptr) so that the binding's
// in-place rewrites of a value (lower-cased truth values, component paths cut at the first ".")
// stay in the declaration, as the binding pass leaves them.
// Main thread only.
#pragma once

#include <mono/metadata/object.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Object.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/script/ScriptType.h"

namespace Vestra::Core {

struct ClassField {
  // How the value text becomes a value (ClassBind::SetVal, docs/class-binding.md).
  enum class FieldType : std::int32_t {
    Number = 0,             // parsed as the member's numeric type
    String = 1,             // the text as it is
    Bool = 2,               // true when the lower-cased text is "true"
    SceneObject = 3,        // a scene object: sceneObject, or found by name or path
    Component = 4,          // a component (native or script) of such a scene object
    HotUpdateResource = 5,  // a resource loaded by path through AssetMgr
    NotSupported = 6,       // ignored
  };
  static constexpr std::int32_t kFieldTypeCount = 7;

  FieldType fieldType = FieldType::Number;
  // The field or property of the script class that receives the value.
  std::string fieldName;
  // The value as text; none (JSON null) is an absent text.
  std::optional<std::string> value = std::string();
  // A scene object chosen in the editor; none when unset.
  platform::engine::Ref<platform::engine::SceneObject> sceneObject;
};

// The ordered list of field values the editor edits. The binding uses only its count and a copy
// of its elements.
class FieldList {
 public:
  std::vector<std::shared_ptr<ClassField>> items;

  size_t Count() const { return items.size(); }
  std::vector<std::shared_ptr<ClassField>> ToArray() const { return items; }
  void Add(std::shared_ptr<ClassField> field) { items.push_back(std::move(field)); }
};

struct ClassData {
  static constexpr const char* kDefaultNamespace = "HotUpdateScripts";

  // Stored with the scene.
  std::string classNamespace = kDefaultNamespace;  // "" (or none, from scripts): no namespace
  std::string className;
  bool activeAfter = true;  // whether activation runs the creation method and enables the adaptor
  FieldList fields;

  // Run-time state, never stored.
  bool BoundData = false;  // the last assignment produced at least one value
  bool Added = false;      // the script object exists and its adaptor is attached
  bool Activated = false;  // the activation step has run
  // The adaptor component that carries the script object (ScriptObject() yields it).
  platform::engine::Ref<platform::engine::Component> ClrInstance;
  // The script class, set as soon as AddClass found it.
  std::optional<platform::script::ScriptType> ClassType;

  // classNamespace + "." + className, or className alone without a namespace.
  std::string FullName() const;
  // The script object the adaptor carries; null without a live adaptor or script object.
  MonoObject* ScriptObject() const;
};

// Describes ClassField, FieldList and ClassData to the scene documents (Serial.h); idempotent.
// ClassBind::RegisterType calls it.
void DescribeClassData();

}  // namespace Vestra::Core
