#include "vestra/platform/engine/Component.h"

#include "vestra/platform/engine/internal/Lifecycle.h"

namespace platform::engine {

using detail::DispatchScope;
using detail::Lifecycle;
using detail::world;

const std::string& Component::name() const { return owner_ ? owner_->name() : Object::name(); }

void Component::SetName(std::string name) {
  if (owner_) owner_->SetName(std::move(name));
  else Object::SetName(std::move(name));
}

void Behaviour::SetEnabled(bool enabled) {
  DispatchScope scope;
  Lifecycle::SetBehaviourEnabled(this, enabled);
}

bool Behaviour::isActiveAndEnabled() const {
  return enabled_ && sceneObject() && sceneObject()->activeInHierarchy() && IsAlive();
}

// A class that does not override a per-frame callback ends up here once and leaves that list.
void Behaviour::OnFixedUpdate() { Lifecycle::Unimplemented(this, detail::kFixed); }
void Behaviour::OnUpdate() { Lifecycle::Unimplemented(this, detail::kUpdate); }
void Behaviour::OnLateUpdate() { Lifecycle::Unimplemented(this, detail::kLate); }

const volatile std::uint32_t* CallbackBatch::removals() { return &world().listRemovals; }

void Behaviour::JoinBatch(CallbackBatch* batch, std::int32_t member) {
  batch_ = batch;
  batchMember_ = batch ? member : -1;
}

void Behaviour::LeaveBatch() {
  batch_ = nullptr;
  batchMember_ = -1;
}

void Behaviour::SetImplements(FramePhase phase, bool implemented) {
  auto p = detail::Phase(int(phase));
  if (!implemented) {
    Lifecycle::Unimplemented(this, p);
    return;
  }
  if (implements_[p]) return;
  implements_[p] = true;
  if (live_ && started_ && IsAlive()) Lifecycle::AddToLists(this);
}

namespace detail {

bool Lifecycle::CanWake(const SceneObject* o) {
  return o->activeInHierarchy_ && !o->destroying_ && o->scene_ && !o->scene_->isBuilding();
}

void Lifecycle::WakeComponent(Component* c) {
  if (!c->IsAlive() || c->destroying_) return;
  if (!c->created_) {
    c->created_ = true;
    if (auto* b = dynamic_cast<Behaviour*>(c)) Guard([b] { b->OnCreate(); });
  }
  if (auto* b = dynamic_cast<Behaviour*>(c)) {
    if (b->IsAlive() && b->enabled_ && !b->live_ && b->owner_ && CanWake(b->owner_)) EnableBehaviour(b);
  }
}

// Wakes an object that is active in the hierarchy, and its subtree: per object, per component
// in order, OnCreate (once) then OnEnable. Callbacks may change anything, so every step re-checks.
void Lifecycle::Wake(SceneObject* o) {
  if (!CanWake(o)) return;
  std::vector<Ref<Component>> comps(o->components_.begin(), o->components_.end());
  for (auto& r : comps) {
    Component* c = r.Get();
    if (!c || c->owner_ != o || !CanWake(o)) continue;
    WakeComponent(c);
  }
  std::vector<Ref<SceneObject>> kids(o->children_.begin(), o->children_.end());
  for (auto& r : kids) {
    SceneObject* k = r.Get();
    if (k && k->parent_ == o) Wake(k);
  }
}

void Lifecycle::Sleep(SceneObject* o) {
  std::vector<Ref<Component>> comps(o->components_.begin(), o->components_.end());
  for (auto& r : comps) {
    auto* b = dynamic_cast<Behaviour*>(r.Get());
    if (!b || b->owner_ != o) continue;
    if (o->activeInHierarchy_ && !o->destroying_) return;  // a callback activated it again
    StopRoutinesOf(b);
    DisableBehaviour(b);
  }
  std::vector<Ref<SceneObject>> kids(o->children_.begin(), o->children_.end());
  for (auto& r : kids) {
    SceneObject* k = r.Get();
    if (k && k->parent_ == o && !k->activeInHierarchy_) Sleep(k);
  }
}

void Lifecycle::EnableBehaviour(Behaviour* b) {
  if (b->live_) return;
  b->live_ = true;
  Guard([b] { b->OnEnable(); });
  if (!b->IsAlive() || !b->live_) return;
  if (b->started_) {
    AddToLists(b);
  } else if (!b->startQueued_) {
    b->startQueued_ = true;
    world().pendingStart.emplace_back(b);
  }
}

void Lifecycle::DisableBehaviour(Behaviour* b) {
  if (!b->live_) return;
  b->live_ = false;
  RemoveFromLists(b);
  Guard([b] { b->OnDisable(); });
}

void Lifecycle::SetBehaviourEnabled(Behaviour* b, bool enabled) {
  if (b->enabled_ == enabled || !b->IsAlive()) return;
  b->enabled_ = enabled;
  if (b->destroying_ || !b->created_ || !b->owner_) return;
  if (enabled) {
    if (CanWake(b->owner_)) EnableBehaviour(b);
  } else {
    DisableBehaviour(b);
  }
}

void Lifecycle::AddToLists(Behaviour* b) {
  World& w = world();
  for (int p = 0; p < 3; ++p) {
    if (!b->implements_[p] || b->slot_[p] >= 0) continue;
    auto& list = w.lists[p];
    b->slot_[p] = int32_t(list.items.size());
    list.items.push_back(b);
  }
}

void Lifecycle::RemoveFromLists(Behaviour* b) {
  World& w = world();
  for (int p = 0; p < 3; ++p) {
    int32_t s = b->slot_[p];
    if (s < 0) continue;
    w.lists[p].items[size_t(s)] = nullptr;
    w.lists[p].dirty = true;
    b->slot_[p] = -1;
    ++w.listRemovals;
  }
}

void Lifecycle::Unimplemented(Behaviour* b, Phase p) {
  b->implements_[p] = false;
  int32_t s = b->slot_[p];
  if (s < 0) return;
  World& w = world();
  w.lists[p].items[size_t(s)] = nullptr;
  w.lists[p].dirty = true;
  b->slot_[p] = -1;
  ++w.listRemovals;
}

void Lifecycle::Compact(CallbackList& list, Phase p) {
  size_t out = 0;
  for (Behaviour* b : list.items) {
    if (!b) continue;
    b->slot_[p] = int32_t(out);
    list.items[out++] = b;
  }
  list.items.resize(out);
  list.dirty = false;
}

void Lifecycle::RunStarts() {
  World& w = world();
  // Starts may enable more behaviours; those start in this same pass.
  for (size_t i = 0; i < w.pendingStart.size(); ++i) {
    Behaviour* b = w.pendingStart[i].Get();
    if (!b) continue;
    b->startQueued_ = false;
    if (!b->live_ || b->started_) continue;
    b->started_ = true;
    Guard([b] { b->OnStart(); });
    if (b->IsAlive() && b->live_) AddToLists(b);
  }
  w.pendingStart.clear();
}

template <Phase P>
void Lifecycle::Dispatch() {
  CallbackList& list = world().lists[P];
  if (list.dirty && list.passes == 0) Compact(list, P);
  ++list.passes;
  // Newcomers appended during the pass wait for the next one; removed entries read nullptr.
  const size_t n = list.items.size();
  for (size_t i = 0; i < n; ++i) {
    Behaviour* b = list.items[i];
    if (!b) continue;
    if (CallbackBatch* batch = b->batch_) {
      // A run of members of the same batch goes to it in one call.
      std::vector<BatchedCall>& run = world().batchRun;
      run.clear();
      size_t j = i;
      for (; j < n; ++j) {
        Behaviour* m = list.items[j];
        if (!m) continue;
        if (m->batch_ != batch) break;
        run.push_back({&m->slot_[P], int32_t(j), m->batchMember_});
      }
      i = j - 1;
      // Passes never nest (frames do not), so the one buffer serves every run.
      Guard([&] { batch->Deliver(FramePhase(int(P)), run); });
      continue;
    }
    try {
      if constexpr (P == kFixed) b->OnFixedUpdate();
      else if constexpr (P == kUpdate) b->OnUpdate();
      else b->OnLateUpdate();
    } catch (const std::exception& e) {
      Console::LogException(e.what());
    } catch (...) {
      Console::LogException("unknown exception");
    }
  }
  if (--list.passes == 0 && list.dirty) Compact(list, P);
}

template void Lifecycle::Dispatch<kFixed>();
template void Lifecycle::Dispatch<kUpdate>();
template void Lifecycle::Dispatch<kLate>();

void Lifecycle::Notify(const std::function<void(Behaviour*)>& fn) {
  DispatchScope scope;
  std::vector<Ref<Behaviour>> targets;
  World& w = world();
  auto collect = [&](Scene* s) {
    for (SceneObject* root : s->roots_)
      root->ForEachInTree(false, [&](const SceneObject* o) {
        for (Component* c : o->components_)
          if (auto* b = dynamic_cast<Behaviour*>(c); b && b->live_) targets.emplace_back(b);
      });
  };
  for (Scene* s : w.loaded) collect(s);
  if (w.survivors) collect(w.survivors);
  for (auto& r : targets)
    if (Behaviour* b = r.Get(); b && b->live_) Guard([&] { fn(b); });
}

}  // namespace detail
}  // namespace platform::engine
