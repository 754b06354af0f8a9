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
  Lifecycle::BatchChanged(this);
}

void Behaviour::LeaveBatch() {
  batch_ = nullptr;
  batchMember_ = -1;
  Lifecycle::BatchChanged(this);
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
    list.items.push_back({b, b->batch_, b->batchMember_});
    ++list.changes;
  }
}

void Lifecycle::BatchChanged(Behaviour* b) {
  if (b->slot_[0] < 0 && b->slot_[1] < 0 && b->slot_[2] < 0) return;
  World& w = world();
  for (int p = 0; p < 3; ++p) {
    // A behaviour destroyed after the lists were dropped (a reset) has no entry any more.
    int32_t s = b->slot_[p];
    auto& items = w.lists[p].items;
    if (s >= 0 && size_t(s) < items.size() && items[size_t(s)].behaviour == b) {
      items[size_t(s)] = {b, b->batch_, b->batchMember_};
      ++w.lists[p].changes;
    }
  }
}

void Lifecycle::RemoveFromLists(Behaviour* b) {
  World& w = world();
  for (int p = 0; p < 3; ++p) {
    int32_t s = b->slot_[p];
    if (s < 0) continue;
    w.lists[p].items[size_t(s)] = {};
    ++w.lists[p].changes;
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
  w.lists[p].items[size_t(s)] = {};
  ++w.lists[p].changes;
  w.lists[p].dirty = true;
  b->slot_[p] = -1;
  ++w.listRemovals;
}

void Lifecycle::Compact(CallbackList& list, Phase p) {
  size_t out = 0;
  for (const CallbackEntry& e : list.items) {
    if (!e.behaviour) continue;
    e.behaviour->slot_[p] = int32_t(out);
    list.items[out++] = e;
  }
  list.items.resize(out);
  list.dirty = false;
  ++list.changes;
}

void Lifecycle::CutRuns(CallbackList& list, Phase p) {
  static std::uint64_t cuts = 0;  // of every list, never reset: a cut's number is never reused
  size_t used = 0;
  const size_t n = list.items.size();
  for (size_t i = 0; i < n; ++i) {
    CallbackBatch* batch = list.items[i].batch;
    if (!list.items[i].behaviour || !batch) continue;
    if (used == list.runs.size()) list.runs.emplace_back();
    BatchRun& run = list.runs[used++];
    run.begin = i;
    run.batch = batch;
    run.calls.clear();
    size_t j = i;
    for (; j < n; ++j) {
      const CallbackEntry& m = list.items[j];
      if (!m.behaviour) continue;
      if (m.batch != batch) break;
      run.calls.push_back({&m.behaviour->slot_[p], int32_t(j), m.member});
    }
    run.end = j;
    i = j - 1;
  }
  list.runs.resize(used);
  list.cutAt = list.changes;
  list.cut = ++cuts;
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

namespace {
// Whether any member of a run is still in the list with that batch.
bool StillListed(const CallbackList& list, const BatchRun& run) {
  for (size_t j = run.begin; j < run.end; ++j)
    if (list.items[j].behaviour && list.items[j].batch == run.batch) return true;
  return false;
}
}  // namespace

template <Phase P>
void Lifecycle::Dispatch() {
  CallbackList& list = world().lists[P];
  if (list.dirty && list.passes == 0) Compact(list, P);
  ++list.passes;
  // Newcomers appended during the pass wait for the next one; removed entries read nullptr.
  const size_t n = list.items.size();
  // The runs are not cut again during the pass: entries only leave (and read empty) meanwhile,
  // and the batches look at the positions of their calls once anything left.
  if (list.cutAt != list.changes) CutRuns(list, P);
  const size_t runs = list.runs.size();
  size_t i = 0;
  auto single = [&](size_t end) {
    for (; i < end; ++i) {
      Behaviour* b = list.items[i].behaviour;
      if (!b) continue;
      if (CallbackBatch* batch = list.items[i].batch) {
        // Joined a batch during the pass (after the runs were cut): a run of its own.
        const BatchedCall call{&b->slot_[P], int32_t(i), list.items[i].member};
        Guard([&] { batch->Deliver(FramePhase(int(P)), std::span<const BatchedCall>(&call, 1)); });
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
  };
  for (size_t r = 0; r < runs; ++r) {
    single(list.runs[r].begin);
    // A run of members of the same batch goes to it in one call.
    BatchRun& run = list.runs[r];
    i = run.end;
    if (list.changes != list.cutAt && !StillListed(list, run)) continue;  // its batch may be gone
    Guard([&] { run.batch->DeliverRun(FramePhase(int(P)), run.calls, list.cut, r); });
  }
  single(n);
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
