/*
 * Keeps the tree of scene objects, works out world transforms by climbing the parents, and looks
 * up objects by path and components by type name. An object is listed either among its parent's
 * children or among its scene's roots, and its scene pointer and cached activity must agree with
 * that place. Changes of parent, activity and components go through Lifecycle, which updates lists
 * and flags first and only then wakes, sleeps or notifies, so callbacks see the finished
 * structure.
 */
#include "vestra/platform/engine/SceneObject.h"

#include <algorithm>

#include "vestra/platform/engine/internal/Lifecycle.h"
#include "vestra/platform/engine/TypeRegistry.h"

namespace platform::engine {

using detail::DispatchScope;
using detail::Lifecycle;
using detail::world;

SceneObject* SceneObject::Create(std::string name, SceneObject* parent) {
  return Lifecycle::NewSceneObject(std::move(name), parent, nullptr);
}

SceneObject* SceneObject::CreateIn(Scene* scene, std::string name) {
  return Lifecycle::NewSceneObject(std::move(name), nullptr, scene);
}

void SceneObject::SetActive(bool active) {
  DispatchScope scope;
  Lifecycle::SetActive(this, active);
}

void SceneObject::SetParent(SceneObject* parent, bool worldPositionStays) {
  DispatchScope scope;
  // Read before the move, because afterwards these getters would already go through the new
  // parent.
  Vector3 p = position(), s = lossyScale();
  Quaternion r = rotation();
  SceneObject* before = parent_;
  Lifecycle::SetParent(this, parent);
  // Lifecycle may refuse the move, for example under a descendant; the local values then stay
  // untouched.
  if (worldPositionStays && parent_ != before) {
    SetPosition(p);
    SetRotation(r);
    Vector3 ps = parent_ ? parent_->lossyScale() : Vector3::one();
    auto div = [](float a, float b) { return b != 0 ? a / b : a; };
    // Local scale is world scale divided by the parent's, so 6 under a parent of 2 becomes 3. An
    // axis where the parent's scale is 0 keeps the world value undivided.
    localScale_ = {div(s.x, ps.x), div(s.y, ps.y), div(s.z, ps.z)};
  }
}

Vector3 SceneObject::TransformPoint(Vector3 local) const {
  // Scales, then rotates, then moves. Without rotation, local x 1 at scale 2 and position 5 gives
  // 7.
  return rotation() * Vector3::Scale(lossyScale(), local) + position();
}

Vector3 SceneObject::InverseTransformPoint(Vector3 world) const {
  // Undoes TransformPoint in reverse order: 7 minus 5, divided by 2, is 1 again. An axis with
  // scale 0 is left undivided.
  Vector3 v = Quaternion::Inverse(rotation()) * (world - position());
  Vector3 s = lossyScale();
  auto div = [](float a, float b) { return b != 0 ? a / b : a; };
  return {div(v.x, s.x), div(v.y, s.y), div(v.z, s.z)};
}

// TransformPoint asks the parent for its own position, so this climbs recursively to the root;
// nothing is cached.
Vector3 SceneObject::position() const { return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_; }

void SceneObject::SetPosition(Vector3 world) {
  localPosition_ = parent_ ? parent_->InverseTransformPoint(world) : world;
}

Quaternion SceneObject::rotation() const {
  // Normalizing at each level keeps rounding errors from building up along a deep chain.
  return parent_ ? (parent_->rotation() * localRotation_).normalized() : localRotation_;
}

void SceneObject::SetRotation(Quaternion world) {
  // The parent's inverse must stand on the left, because rotation() computes parent times local.
  localRotation_ = parent_ ? (Quaternion::Inverse(parent_->rotation()) * world).normalized() : world.normalized();
}

Vector3 SceneObject::lossyScale() const {
  // Multiplies axis by axis and ignores rotation, so it is only an approximation for a rotated
  // child under an unevenly scaled parent.
  return parent_ ? Vector3::Scale(parent_->lossyScale(), localScale_) : localScale_;
}

size_t SceneObject::siblingIndex() const {
  const auto& list = parent_ ? parent_->children_ : Lifecycle::roots(scene_);
  auto it = std::find(list.begin(), list.end(), this);
  // An object missing from its list reports 0, the same as the first one.
  return it == list.end() ? 0 : size_t(it - list.begin());
}

void SceneObject::SetSiblingIndex(size_t index) {
  auto& list = parent_ ? parent_->children_ : Lifecycle::roots(scene_);
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  // The index counts positions after the removal: in A, B, C, moving A to 1 gives B, A, C. Larger
  // values mean the end.
  index = std::min(index, list.size());
  list.insert(list.begin() + std::ptrdiff_t(index), this);
}

SceneObject* SceneObject::root() {
  SceneObject* o = this;
  while (o->parent_) o = o->parent_;
  return o;
}

std::string SceneObject::path() const {
  std::string out = name();
  for (const SceneObject* p = parent_; p; p = p->parent_) out = p->name() + "/" + out;
  return out;
}

// Walks the path from this object, one part at a time. Leading and doubled slashes are skipped, an
// empty path gives the object itself, and ".." above a root gives nullptr. The first child with a
// matching name is taken without going back: if two children are named "A" and only the second has
// a "B", "A/B" finds nothing.
SceneObject* SceneObject::Find(std::string_view path) const {
  const SceneObject* at = this;
  while (at) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (path.empty()) break;
    size_t cut = path.find('/');
    std::string_view part = path.substr(0, cut);
    path = cut == std::string_view::npos ? std::string_view{} : path.substr(cut + 1);
    if (part == ".") continue;
    if (part == "..") {
      at = at->parent_;
      continue;
    }
    const SceneObject* next = nullptr;
    for (const SceneObject* c : at->children_)
      if (c->name() == part) {
        next = c;
        break;
      }
    at = next;
  }
  return const_cast<SceneObject*>(at);
}

Component* SceneObject::AddComponent(std::unique_ptr<Component> component) {
  DispatchScope scope;
  return Lifecycle::Attach(this, std::move(component));
}

Component* SceneObject::AddComponent(std::string_view typeFullName) {
  const TypeInfo* t = TypeRegistry::Find(typeFullName);
  if (!t || !t->isComponent || !t->factory) {
    Console::LogError("AddComponent: \"" + std::string(typeFullName) + "\" is not a registered component type " +
                      "that can be created; register it with TypeRegistry::Register first");
    return nullptr;
  }
  std::unique_ptr<Object> made = t->factory();
  // The factory returns a plain Object; the isComponent check above is what makes this cast valid.
  return AddComponent(std::unique_ptr<Component>(static_cast<Component*>(made.release())));
}

Component* SceneObject::GetComponent(std::string_view typeName) const {
  for (Component* c : components_)
    if (const TypeInfo* t = c->type(); t && t->IsA(typeName)) return c;
  // A dotted name can only be a full name, which the first pass has already tried.
  if (typeName.find('.') != std::string_view::npos) return nullptr;
  // A bare class name: the last part of a registered full name (of the type or a base).
  for (Component* c : components_)
    for (const TypeInfo* t = c->type(); t; t = t->base()) {
      std::string_view full = t->fullName;
      size_t dot = full.rfind('.');
      // "Menu" matches a type named "Game.UI.Menu", and also any component with such a type among
      // its bases. The first component in order wins.
      if ((dot == std::string_view::npos ? full : full.substr(dot + 1)) == typeName) return c;
    }
  return nullptr;
}

void SurviveSceneLoads(Object* object) {
  SceneObject* o = dynamic_cast<SceneObject*>(object);
  if (auto* c = dynamic_cast<Component*>(object)) o = c->sceneObject();
  if (!o || !o->IsAlive()) return;
  // The whole tree moves, so marking a child or one of its components keeps everything under the
  // same root.
  o = o->root();
  detail::World& w = world();
  if (o->scene() == w.survivors) return;
  // Must come before SetScene, since the old scene pointer tells which root list to remove the
  // object from.
  Lifecycle::DetachFromParentOrScene(o);
  Lifecycle::roots(w.survivors).push_back(o);
  Lifecycle::SetScene(o, w.survivors);
  // Marked while its scene was still being built: the survivors' scene is not, so wake it now.
  DispatchScope scope;
  if (Lifecycle::CanWake(o)) Lifecycle::Wake(o);
}

namespace detail {

SceneObject* Lifecycle::NewSceneObject(std::string name, SceneObject* parent, Scene* scene) {
  World& w = world();
  auto* o = new SceneObject(std::move(name));
  o->engineOwned_ = true;
  if (parent && (!parent->IsAlive() || parent->destroying_)) {
    Console::LogError("SceneObject::Create: parent \"" + parent->name() +
                      "\" is destroyed; the new object becomes a root");
    parent = nullptr;
  }
  if (parent) {
    o->parent_ = parent;
    o->scene_ = parent->scene_;
    parent->children_.push_back(o);
    o->activeInHierarchy_ = parent->activeInHierarchy_;
    DispatchScope scope;
    Lifecycle::NotifyHierarchy(parent, false);
  } else {
    // A scene still being built does not count as loaded, so a request for it falls through to the
    // building scene, normally the same one. Outside a build, new roots go to the active scene.
    if (!scene || !scene->isLoaded()) scene = w.building ? w.building : w.active;
    o->scene_ = scene;
    scene->roots_.push_back(o);
  }
  return o;
}

void Lifecycle::UpdateHierarchyFlags(SceneObject* o, bool parentActive) {
  // An object switched off itself stays inactive under an active parent, and its whole subtree
  // with it. No callbacks run here.
  o->activeInHierarchy_ = parentActive && o->activeSelf_;
  for (SceneObject* c : o->children_) UpdateHierarchyFlags(c, o->activeInHierarchy_);
}

void Lifecycle::SetActive(SceneObject* o, bool active) {
  if (!o->IsAlive() || o->activeSelf_ == active) return;
  // Only a change of the effective state wakes or sleeps anything. Under an inactive parent,
  // switching on merely sets the object's own flag.
  bool was = o->activeInHierarchy_;
  o->activeSelf_ = active;
  UpdateHierarchyFlags(o, o->parent_ ? o->parent_->activeInHierarchy_ : true);
  // Also while being destroyed: nothing live on an inactive object, ever (waking checks itself).
  if (was && !o->activeInHierarchy_) Sleep(o);
  else if (!was && o->activeInHierarchy_) Wake(o);
}

void Lifecycle::SetScene(SceneObject* o, Scene* scene) {
  o->scene_ = scene;
  for (SceneObject* c : o->children_) SetScene(c, scene);
}

void Lifecycle::DetachFromParentOrScene(SceneObject* o) {
  auto& list = o->parent_ ? o->parent_->children_ : o->scene_->roots_;
  std::erase(list, o);
  // The scene pointer is left as it was and the object is now in no list, so the caller must
  // insert it somewhere.
  o->parent_ = nullptr;
}

void Lifecycle::NotifyHierarchy(SceneObject* o, bool parentChanged) {
  if (!o || !o->IsAlive()) return;
  // A callback may remove or destroy components, so the loop holds Refs in a copy and checks each
  // one just before its call.
  for (auto& r : std::vector<Ref<Component>>(o->components_.begin(), o->components_.end()))
    if (auto* b = dynamic_cast<Behaviour*>(r.Get()); b && b->live_)
      Guard([b, parentChanged] { parentChanged ? b->OnParentChanged() : b->OnChildrenChanged(); });
}

void Lifecycle::SetParent(SceneObject* o, SceneObject* parent) {
  if (!o->IsAlive() || o->parent_ == parent) return;
  if (o->destroying_ || (parent && (!parent->IsAlive() || parent->destroying_))) {
    Console::LogError("SetParent: \"" + o->name() + "\" or its new parent is being destroyed; nothing moved");
    return;
  }
  // Starts at the new parent itself, so making an object its own parent is refused too. A cycle
  // would leave root() and the transform getters without an end.
  for (SceneObject* p = parent; p; p = p->parent_)
    if (p == o) {
      Console::LogError("SetParent: \"" + o->name() + "\" cannot become a child of its own descendant \"" +
                        parent->name() + "\"");
      return;
    }
  // Waking or sleeping below may destroy the old parent; the Ref then yields null, which
  // NotifyHierarchy accepts.
  Ref<SceneObject> oldParent = o->parent_;
  DetachFromParentOrScene(o);
  if (parent) {
    o->parent_ = parent;
    parent->children_.push_back(o);
    if (o->scene_ != parent->scene_) SetScene(o, parent->scene_);
  } else {
    // Detaching kept the scene, so an object moved to no parent becomes the last root of the scene
    // it was in.
    o->scene_->roots_.push_back(o);
  }
  UpdateHierarchyFlags(o, parent ? parent->activeInHierarchy_ : true);
  // Whatever it was before: an object that a sleep in progress has not reached yet may move, and
  // objects built asleep may move out of their scene's build.
  if (!o->activeInHierarchy_) Sleep(o);
  else if (CanWake(o)) Wake(o);
  NotifyHierarchy(o, true);
  NotifyHierarchy(oldParent.Get(), false);
  NotifyHierarchy(parent, false);
}

Component* Lifecycle::Attach(SceneObject* o, std::unique_ptr<Component> c) {
  if (!c) return nullptr;
  if (!o->IsAlive() || o->destroying_) {
    Console::LogError("AddComponent: \"" + o->name() + "\" is destroyed; the component was not added");
    return nullptr;
  }
  if (c->owner_) {
    Console::LogError("AddComponent: the component already belongs to \"" + c->owner_->name() + "\"");
    // Another object already lists this component, so the pointer is let go instead of deleted,
    // which would leave that list dangling. In the destroyed-object case above, the unique_ptr
    // does delete the component.
    c.release();
    return nullptr;
  }
  Component* raw = c.release();
  raw->engineOwned_ = true;
  raw->owner_ = o;
  o->components_.push_back(raw);
  // Owner and list are set by now, so callbacks can reach the object. If the object cannot wake
  // yet, as during a scene build, the component stays asleep with it.
  if (CanWake(o)) WakeComponent(raw);
  return raw;
}

}  // namespace detail
}  // namespace platform::engine
