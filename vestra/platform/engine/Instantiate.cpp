#include "vestra/platform/engine/Instantiate.h"

#include <unordered_map>

#include "vestra/platform/engine/internal/Lifecycle.h"
#include "vestra/platform/engine/TypeRegistry.h"

namespace platform::engine {

using detail::DispatchScope;
using detail::Lifecycle;

namespace {
std::vector<std::pair<int, CloneExtension>>& extensions() {
  static std::vector<std::pair<int, CloneExtension>> list;
  return list;
}
int next_extension = 1;
}  // namespace

int AddCloneExtension(CloneExtension extension) {
  int id = next_extension++;
  extensions().emplace_back(id, std::move(extension));
  return id;
}

void RemoveCloneExtension(int id) {
  std::erase_if(extensions(), [id](const auto& e) { return e.first == id; });
}

namespace detail {

struct Cloner {
  std::unordered_map<const Object*, Object*> map;  // source → clone
  std::vector<std::pair<const Component*, Component*>> components;
  // The clone's root. Placed inside its own source (under the source or a descendant), it is
  // already one of the source's objects while they are copied: it is not part of the source as
  // it was, and copying it would copy the copy without end.
  const SceneObject* root = nullptr;

  SceneObject* CopyTree(const SceneObject* src, SceneObject* parent, Scene* scene, bool asleep) {
    SceneObject* o = Lifecycle::NewSceneObject(src->name(), parent, scene);
    if (!root) root = o;
    if (asleep) {  // the root stays inactive until the copy is complete
      o->activeSelf_ = false;
      UpdateFlags(o);
    } else {
      o->activeSelf_ = src->activeSelf_;
      UpdateFlags(o);
    }
    o->localPosition_ = src->localPosition_;
    o->localRotation_ = src->localRotation_;
    o->localScale_ = src->localScale_;
    map[src] = o;
    for (const Component* c : src->components_) {
      const TypeInfo* t = c->type();
      std::unique_ptr<Object> made = t && t->isComponent && t->factory ? t->factory() : nullptr;
      if (!made) {
        Console::LogError("Instantiate: component " + c->TypeFullName() + " of \"" + src->name() +
                          "\" is not a registered type with a factory; the clone goes without it");
        continue;
      }
      auto* copy = static_cast<Component*>(made.release());
      copy->engineOwned_ = true;
      copy->owner_ = o;
      o->components_.push_back(copy);  // attached asleep: woken with the whole clone
      map[c] = copy;
      components.emplace_back(c, copy);
    }
    for (const SceneObject* child : src->children_)
      if (child != root) CopyTree(child, o, nullptr, false);
    return o;
  }

  static void UpdateFlags(SceneObject* o) {
    Lifecycle::UpdateHierarchyFlags(o, o->parent_ ? o->parent_->activeInHierarchy_ : true);
  }

  void CopyFields() {
    for (auto& [src, copy] : components) {
      if (auto* sb = dynamic_cast<const Behaviour*>(src)) static_cast<Behaviour*>(copy)->enabled_ = sb->enabled_;
      const TypeInfo* t = src->type();
      for (const FieldInfo* f : t->AllFields()) {
        if (!f->get || !f->set) continue;
        FieldValue v = f->get(*src);
        if (auto* p = std::get_if<Object*>(&v); p && *p) {
          auto it = map.find(*p);
          if (it != map.end()) v = it->second;
        }
        f->set(*copy, v);
      }
    }
    if (extensions().empty()) return;
    std::function<Object*(Object*)> counterpart = [this](Object* o) -> Object* {
      auto it = map.find(o);
      return it == map.end() ? o : it->second;
    };
    auto list = extensions();
    // Pairs rather than structured bindings: clang 14 (the fuzz build) cannot capture a binding
    // in a lambda.
    for (auto& pair : components)
      for (auto& entry : list) Guard([&] { entry.second(*pair.first, *pair.second, counterpart); });
  }
};

}  // namespace detail

static SceneObject* Clone(const SceneObject* source, SceneObject* parent, bool worldSpace, const Vector3* position,
                          const Quaternion* rotation) {
  if (!source || !source->IsAlive()) {
    Console::LogError("Instantiate: the object to clone is null or destroyed");
    return nullptr;
  }
  DispatchScope scope;
  detail::Cloner cloner;
  SceneObject* root = cloner.CopyTree(source, parent, nullptr, true);
  root->SetName(source->name() + " (Clone)");
  if (position) {
    root->SetPosition(*position);
    root->SetRotation(*rotation);
  } else if (worldSpace) {
    root->SetPosition(source->position());
    root->SetRotation(source->rotation());
  }
  cloner.CopyFields();
  root->SetActive(source->activeSelf());  // wakes the clone when it ends up active
  return root;
}

SceneObject* Instantiate(const SceneObject* source, SceneObject* parent, bool instantiateInWorldSpace) {
  return Clone(source, parent, instantiateInWorldSpace, nullptr, nullptr);
}

SceneObject* Instantiate(const SceneObject* source, Vector3 position, Quaternion rotation, SceneObject* parent) {
  return Clone(source, parent, false, &position, &rotation);
}

Component* InstantiateComponent(const Component* source, SceneObject* parent, bool instantiateInWorldSpace) {
  if (!source || !source->IsAlive() || !source->sceneObject()) {
    Console::LogError("Instantiate: the component to clone is null, destroyed or not on an object");
    return nullptr;
  }
  const SceneObject* so = source->sceneObject();
  size_t index = 0;
  while (index < so->components().size() && so->components()[index] != source) ++index;
  // The counterpart's components may be fewer (uncopyable ones left out): match by type and
  // position among components of that type.
  size_t sameTypeBefore = 0;
  for (size_t i = 0; i < index; ++i)
    if (typeid(*so->components()[i]) == typeid(*source)) ++sameTypeBefore;
  SceneObject* clone = Instantiate(so, parent, instantiateInWorldSpace);
  if (!clone) return nullptr;
  for (Component* c : clone->components())
    if (typeid(*c) == typeid(*source) && sameTypeBefore-- == 0) return c;
  return nullptr;
}

}  // namespace platform::engine
