// Scene objects: named nodes of a scene's hierarchy that carry components.
//
// A scene object has an active flag of its own (activeSelf) and is active in the hierarchy when
// it and all its ancestors are active. It has a parent (nullptr for a root of its scene), ordered
// children and an ordered list of components. Behaviours on it receive their callbacks only while
// it is active in the hierarchy (see Component.h for the order).
//
//   auto* player = SceneObject::Create("Player");
//   auto* gun = SceneObject::Create("Gun", player);
//   gun->AddComponent<Shooter>();
//   player->Find("Gun") == gun;               // relative paths: "Body/Arm/Hand"
//
// Scene objects belong to their scene; destroy them with Destroy / DestroyImmediate (Destroy.h).
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vestra/platform/engine/FieldValue.h"
#include "vestra/platform/engine/Object.h"
#include "vestra/platform/engine/Quaternion.h"
#include "vestra/platform/engine/Vector3.h"

namespace platform::engine {

class Component;
class Scene;

enum class SendMessageOptions { RequireReceiver, DontRequireReceiver };

class SceneObject final : public Object {
 public:
  // A new active object: a child of `parent`, or else a root of the active scene (of the scene
  // being built, during a scene load).
  static SceneObject* Create(std::string name, SceneObject* parent = nullptr);
  // A new active root object of `scene`.
  static SceneObject* CreateIn(Scene* scene, std::string name);

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  SceneObject* parent() const { return parent_; }
  // Moves this object under `parent` (as its last child), or to the roots of its scene for
  // nullptr. A child joins its parent's scene. Making an object its own descendant is refused
  // with an error line. With worldPositionStays the world position, rotation and scale are kept
  // (the local ones change); otherwise the local ones are kept.
  void SetParent(SceneObject* parent, bool worldPositionStays = true);
  const std::vector<SceneObject*>& children() const { return children_; }
  size_t childCount() const { return children_.size(); }
  SceneObject* GetChild(size_t index) const { return index < children_.size() ? children_[index] : nullptr; }
  // Position among its siblings (or among the roots of its scene).
  size_t siblingIndex() const;
  void SetSiblingIndex(size_t index);
  // The topmost ancestor (itself for a root).
  SceneObject* root();
  // "Root/Child/This".
  std::string path() const;

  // The descendant at a relative path of child names ("a/b/c"), inactive ones included; the
  // first child of each name wins. nullptr when there is none. "" and "." name this object.
  SceneObject* Find(std::string_view path) const;

  // Placement. Local values are relative to the parent; world values compose the chain of
  // parents (scale composes per axis, exact unless a rotated parent scales non-uniformly).
  Vector3 localPosition() const { return localPosition_; }
  void SetLocalPosition(Vector3 p) { localPosition_ = p; }
  Quaternion localRotation() const { return localRotation_; }
  void SetLocalRotation(Quaternion r) { localRotation_ = r.normalized(); }
  Vector3 localScale() const { return localScale_; }
  void SetLocalScale(Vector3 s) { localScale_ = s; }
  Vector3 position() const;
  void SetPosition(Vector3 world);
  Quaternion rotation() const;
  void SetRotation(Quaternion world);
  Vector3 lossyScale() const;
  // A point from this object's local space to world space, and back.
  Vector3 TransformPoint(Vector3 local) const;
  Vector3 InverseTransformPoint(Vector3 world) const;

  // The scene this object lives in (the survive-scene-loads holder once so marked).
  Scene* scene() const { return scene_; }

  // Components, in the order they were added.
  const std::vector<Component*>& components() const { return components_; }

  // Adds a component. Its OnCreate runs at once when this object is active in the hierarchy,
  // then OnEnable if it is enabled. Adding to a destroyed object logs an error and gives nullptr.
  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    return static_cast<T*>(AddComponent(std::unique_ptr<Component>(new T(std::forward<Args>(args)...))));
  }
  Component* AddComponent(std::unique_ptr<Component> component);
  // Adds a component of a registered type (TypeRegistry); an unknown name or a type that is not
  // a component logs an error and gives nullptr.
  Component* AddComponent(std::string_view typeFullName);

  // The first component of type T (a dynamic_cast), or nullptr.
  template <class T>
  T* GetComponent() const {
    for (Component* c : components_)
      if (auto* t = dynamic_cast<T*>(c)) return t;
    return nullptr;
  }
  // The first component whose registered type is, or derives from, the named one: a full name
  // ("Game.Mover"), or a bare class name ("Mover") matched against the last part of full names.
  Component* GetComponent(std::string_view typeName) const;
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (Component* c : components_)
      if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
    return out;
  }
  // Components of type T on this object and all its descendants, depth first (this object,
  // then each child's subtree in order). Inactive objects are included only when asked.
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    ForEachInTree(includeInactive, [&out](const SceneObject* o) {
      for (Component* c : o->components_)
        if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
    });
    return out;
  }
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    auto all = GetComponentsInChildren<T>(includeInactive);
    return all.empty() ? nullptr : all.front();
  }
  // On this object or the nearest ancestor that has one.
  template <class T>
  T* GetComponentInParent() const {
    for (const SceneObject* o = this; o; o = o->parent_)
      if (auto* t = o->GetComponent<T>()) return t;
    return nullptr;
  }

  // Named messages: calls the registered method `method` (TypeRegistry, Method) on every component
  // of this object that has one, in component order. With a value, a one-parameter method gets
  // it, else a parameterless one is called; without, the reverse. Objects not active in the
  // hierarchy receive nothing. A receiver's exception is logged and the others still run. With
  // RequireReceiver, no receiver at all is an error line. True when some component received it.
  bool SendMessage(std::string_view method, const FieldValue& value = {},
                   SendMessageOptions options = SendMessageOptions::RequireReceiver);
  // The same for this object and then each ancestor upwards.
  bool SendMessageUpwards(std::string_view method, const FieldValue& value = {},
                          SendMessageOptions options = SendMessageOptions::RequireReceiver);
  // The same for this object and all its active descendants, depth first.
  bool BroadcastMessage(std::string_view method, const FieldValue& value = {},
                        SendMessageOptions options = SendMessageOptions::RequireReceiver);

  // Calls fn(const SceneObject*) for this object and its descendants, depth first.
  template <class F>
  void ForEachInTree(bool includeInactive, F&& fn) const {
    if (!includeInactive && !activeInHierarchy_) return;
    fn(this);
    for (const SceneObject* child : children_) child->ForEachInTree(includeInactive, fn);
  }

 private:
  friend struct detail::Lifecycle;
  friend struct detail::Cloner;
  explicit SceneObject(std::string name) : Object(std::move(name)) {}

  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroying_ = false;
  SceneObject* parent_ = nullptr;
  Scene* scene_ = nullptr;
  std::vector<SceneObject*> children_;
  std::vector<Component*> components_;
  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_ = Vector3::one();
};

// Moves the object's whole hierarchy (from its root) out of its scene into the holder of objects
// that survive scene loads. A component stands for its scene object.
void SurviveSceneLoads(Object* object);

}  // namespace platform::engine

// Components are part of the scene object surface.
#include "vestra/platform/engine/Component.h"
