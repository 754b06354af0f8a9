/*
 * Ends engine objects, either at once or through a queue in the World that is drained near the end
 * of a frame. Both routes meet in DestroyNow, which picks the teardown by dynamic type, runs
 * callbacks while the object is still alive and then kills it. destroying_ is set before OnDestroy
 * runs, so a callback that destroys the same object again returns early instead of recursing.
 * Component lists are copied into Refs first, because a callback may change the list or kill a
 * later entry.
 */
#include "vestra/platform/engine/Destroy.h"

#include <algorithm>

#include "vestra/platform/engine/internal/Lifecycle.h"

namespace platform::engine {

using detail::DispatchScope;
using detail::Lifecycle;
using detail::world;

void Destroy(Object* object, double delay) {
  if (!object || !object->IsAlive()) return;
  detail::World& w = world();
  // A negative delay counts as 0. Of two entries for one object, the later finds its Ref empty and
  // does nothing.
  w.deferred.push_back({Ref<Object>(object), w.time + std::max(0.0, delay)});
}

void DestroyImmediate(Object* object) {
  if (!object || !object->IsAlive()) return;
  DispatchScope scope;
  Lifecycle::DestroyNow(object);
}

namespace detail {

void Lifecycle::DestroyNow(Object* o) {
  if (auto* so = dynamic_cast<SceneObject*>(o)) DestroySceneObject(so);
  else if (auto* c = dynamic_cast<Component*>(o)) DestroyComponent(c);
  else Kill(o);
}

void Lifecycle::DestroyComponent(Component* c) {
  if (c->destroying_ || !c->IsAlive()) return;
  c->destroying_ = true;
  if (auto* b = dynamic_cast<Behaviour*>(c)) {
    DisableBehaviour(b);
    StopRoutinesOf(b);
    if (b->created_) Guard([b] { b->OnDestroy(); });
  }
  if (SceneObject* o = c->owner_) std::erase(o->components_, c);
  Kill(c);
}

static void Collect(SceneObject* o, std::vector<Ref<SceneObject>>& out) {
  out.emplace_back(o);
  for (SceneObject* c : o->children()) Collect(c, out);
}

// Kills what is still in the tree (including anything a callback added meanwhile).
static void KillTree(SceneObject* o) {
  for (SceneObject* c : o->children()) KillTree(c);
  for (Component* c : o->components()) Lifecycle::Kill(c);
  Lifecycle::Kill(o);
}

void Lifecycle::DestroySceneObject(SceneObject* o) {
  if (o->destroying_ || !o->IsAlive()) return;
  std::vector<Ref<SceneObject>> tree;
  Collect(o, tree);
  // The whole subtree is flagged before any callback, so an OnDisable that destroys a child
  // returns at once and leaves the child to this pass.
  for (auto& r : tree)
    if (SceneObject* x = r.Get()) x->destroying_ = true;
  // Disable everything first, then destroy: OnDestroy sees the whole subtree disabled.
  for (auto& r : tree) {
    SceneObject* x = r.Get();
    if (!x) continue;
    for (auto& cr : std::vector<Ref<Component>>(x->components_.begin(), x->components_.end()))
      if (auto* b = dynamic_cast<Behaviour*>(cr.Get())) {
        DisableBehaviour(b);
        StopRoutinesOf(b);
      }
  }
  for (auto& r : tree) {
    SceneObject* x = r.Get();
    if (!x) continue;
    for (auto& cr : std::vector<Ref<Component>>(x->components_.begin(), x->components_.end())) {
      Component* c = cr.Get();
      if (!c || c->destroying_) continue;
      c->destroying_ = true;
      if (auto* b = dynamic_cast<Behaviour*>(c)) {
        DisableBehaviour(b);  // re-enabled by a callback meanwhile
        StopRoutinesOf(b);
        if (b->created_) Guard([b] { b->OnDestroy(); });
      }
    }
  }
  // Read after the callbacks, which may have moved o, and before the detach.
  Ref<SceneObject> parent = o->parent_;
  if (o->IsAlive()) {
    DetachFromParentOrScene(o);
    KillTree(o);
  }
  if (SceneObject* p = parent.Get(); p && !p->destroying_) NotifyHierarchy(p, false);
}

void Lifecycle::RunDeferredDestroys() {
  World& w = world();
  // Destroy calls made by OnDestroy callbacks that are due now run in this same pass.
  std::vector<PendingDestroy> later;
  for (size_t i = 0; i < w.deferred.size(); ++i) {
    // The margin absorbs rounding: ten steps of 0.1 sum to just under 1.0, yet an entry due at 1.0
    // still runs.
    if (w.deferred[i].due > w.time + 1e-9) {
      later.push_back(w.deferred[i]);
      continue;
    }
    // Copied out, since a callback that queues another destroy can reallocate the vector.
    Ref<Object> r = w.deferred[i].object;
    if (Object* o = r.Get()) DestroyNow(o);
  }
  w.deferred.swap(later);
}

}  // namespace detail
}  // namespace platform::engine
