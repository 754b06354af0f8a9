// Scene and prefab documents: scene objects, their components and field values as JSON
// (docs/formats.md, "Scene and prefab documents").
//
//   {"version": 1, "objects": [                                     a scene: its root objects
//     {"id": 1, "name": "Canvas", "active": true, "position": [0, 1, 0],
//      "components": [{"id": 2, "type": "Game.Mover", "enabled": true,
//                      "fields": {"speed": 2.5, "target": {"ref": 3}}}],
//      "children": [{"id": 3, "name": "Target"}]}]}
//   {"version": 1, "root": {"name": "MessageBox", ...}}             a prefab: one root object
//
// Parse checks the whole document before anything is built: its shape, that every component type
// is a registered component type with a factory, that plain field values fit their fields, that
// ids are unique and every reference names an object or component of the document of a fitting
// type, and that structured fields (Serial.h: arrays and records such as class-binding
// declarations) take their values, references inside them included. A failure names the
// document and what is wrong:
//   "Assets/UI/Box.prefab: object 'Box/Title': component #0: unknown type 'Game.Label'"
//
// Instantiate builds the objects with their roots inactive while fields are set, so no
// behaviour wakes before every field and reference of the document is in place; then each root
// takes its stored active flag (components wake in hierarchy order). Unknown field names are
// skipped with a warning line; a structured field that still refuses its value (a document made
// in code) fails the build, which then destroys what it made.
// Main thread only, except Parse, which may run on a worker thread.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "vestra/platform/engine/Object.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/platform/errors/Result.h"

namespace platform::assets {

class SceneDocument {
 public:
  enum class Kind { Scene, Prefab };

  struct Component {
    int64_t id = -1;  // -1: not referenced
    std::string type;
    bool enabled = true;
    nlohmann::json fields = nlohmann::json::object();
  };
  struct Node {
    int64_t id = -1;
    std::string name;
    bool active = true;
    engine::Vector3 position;                      // local placement
    engine::Quaternion rotation;
    engine::Vector3 scale = engine::Vector3::one();
    std::vector<Component> components;
    std::vector<Node> children;
  };

  // The deepest object hierarchy and JSON nesting a document may have.
  static constexpr int kMaxDepth = 256;
  static constexpr int kMaxJsonDepth = 1024;

  // `where` names the document in messages (the bundle and asset, or the file).
  static errors::Result<std::shared_ptr<SceneDocument>> Parse(std::string_view text, Kind kind, std::string where);
  // Checks a document as far as this program knows its component types, without building it:
  // components of types that are not registered are left alone (their fields unchecked, and a
  // reference to one fits any type); everything else is checked as Parse does. For tools that
  // pack documents for a player that knows more types.
  static errors::Result<void> Validate(std::string_view text, Kind kind, std::string where);
  // A document made in code (Save, clones). Checked like a parsed one; may hold external
  // references.
  static errors::Result<std::shared_ptr<SceneDocument>> FromNodes(std::vector<Node> roots, Kind kind,
                                                                  std::string where);

  Kind kind() const { return kind_; }
  const std::string& where() const { return where_; }
  const std::vector<Node>& roots() const { return roots_; }

  // Builds the roots as children of `parent`, or as roots of the active scene (of the scene
  // being built during a scene load). `externals` are the objects that {"external": i}
  // references name (clones refer to objects outside themselves this way). Returns the roots,
  // or fails with nothing left behind.
  errors::Result<std::vector<engine::SceneObject*>> Instantiate(
      engine::SceneObject* parent, const std::vector<engine::Object*>* externals = nullptr) const;

  // Describes live objects as document nodes: references to objects inside `roots` become
  // {"ref": id}, references to live objects outside become {"external": i} with the object
  // appended to `externals`. Components whose type cannot be created are left out with an
  // error line.
  static std::vector<Node> Save(const std::vector<engine::SceneObject*>& roots,
                                std::vector<engine::Object*>& externals);
  static nlohmann::json ToJson(const std::vector<Node>& roots, Kind kind);

 private:
  SceneDocument() = default;
  static errors::Result<std::shared_ptr<SceneDocument>> Read(std::string_view text, Kind kind, std::string where,
                                                             bool lenient);
  static errors::Result<std::shared_ptr<SceneDocument>> Make(std::vector<Node> roots, Kind kind, std::string where,
                                                             bool allowExternal, bool lenient = false);
  errors::Result<void> Check();
  Kind kind_ = Kind::Scene;
  std::string where_;
  std::vector<Node> roots_;
  bool allowExternal_ = false;
  bool lenient_ = false;
};

}  // namespace platform::assets
