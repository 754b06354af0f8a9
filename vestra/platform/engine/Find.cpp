#include "vestra/platform/engine/Find.h"

#include "vestra/platform/engine/internal/Lifecycle.h"

namespace platform::engine {

using detail::world;

void ForEachSceneObject(bool includeInactive, const std::function<void(SceneObject*)>& fn) {
  detail::World& w = world();
  std::vector<Scene*> scenes = w.loaded;
  if (w.survivors) scenes.push_back(w.survivors);
  std::vector<SceneObject*> all;
  for (Scene* s : scenes)
    for (SceneObject* root : s->rootObjects())
      root->ForEachInTree(includeInactive, [&all](const SceneObject* o) { all.push_back(const_cast<SceneObject*>(o)); });
  for (SceneObject* o : all) fn(o);
}

static SceneObject* FindByPath(SceneObject* from, std::string_view rest) {
  // `from` matched the first part already.
  while (!rest.empty()) {
    size_t cut = rest.find('/');
    std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    if (part.empty()) continue;
    SceneObject* next = nullptr;
    for (SceneObject* c : from->children())
      if (c->activeInHierarchy() && c->name() == part) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    from = next;
  }
  return from;
}

// The first object of `o`'s subtree (itself first, depth first, active objects only) named
// `first` (and a root when `rooted`) below which `rest` leads to an active object.
static SceneObject* FindInTree(SceneObject* o, std::string_view first, std::string_view rest, bool rooted) {
  if (!o->activeInHierarchy()) return nullptr;
  if (o->name() == first && !(rooted && o->parent()))
    if (SceneObject* found = FindByPath(o, rest)) return found;
  if (rooted) return nullptr;  // a root's descendants are not roots
  for (SceneObject* child : o->children())
    if (SceneObject* found = FindInTree(child, first, rest, rooted)) return found;
  return nullptr;
}

SceneObject* FindActive(std::string_view nameOrPath) {
  bool rooted = !nameOrPath.empty() && nameOrPath.front() == '/';
  while (!nameOrPath.empty() && nameOrPath.front() == '/') nameOrPath.remove_prefix(1);
  if (nameOrPath.empty()) return nullptr;
  size_t cut = nameOrPath.find('/');
  std::string_view first = nameOrPath.substr(0, cut);
  std::string_view rest = cut == std::string_view::npos ? std::string_view{} : nameOrPath.substr(cut + 1);
  // Walks the scenes as ForEachSceneObject does, but stops at the first match: a search names
  // one object, and listing every object first made each search cost the whole world.
  detail::World& w = world();
  std::vector<Scene*> scenes = w.loaded;
  if (w.survivors) scenes.push_back(w.survivors);
  for (Scene* s : scenes)
    for (SceneObject* root : s->rootObjects())
      if (SceneObject* found = FindInTree(root, first, rest, rooted)) return found;
  return nullptr;
}

std::vector<Behaviour*> FindActiveBehaviours() {
  std::vector<Behaviour*> out;
  ForEachSceneObject(false, [&out](SceneObject* o) {
    for (Component* c : o->components())
      if (auto* b = dynamic_cast<Behaviour*>(c); b && b->enabled()) out.push_back(b);
  });
  return out;
}

}  // namespace platform::engine
