#include "vestra/platform/engine/Object.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>

#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/internal/Lifecycle.h"
#include "vestra/platform/engine/TypeRegistry.h"

namespace platform::engine {
namespace {
// Objects may be constructed on a worker (a resource decoded off the main thread).
std::atomic<int64_t> next_id{1};
}

Object::Object(std::string name)
    : name_(std::move(name)), id_(next_id++), anchor_(std::make_shared<detail::Anchor>(detail::Anchor{this})) {}

Object::~Object() { anchor_->object = nullptr; }

const TypeInfo* Object::type() const { return TypeRegistry::Find(std::type_index(typeid(*this))); }

std::string Object::TypeFullName() const {
  if (const TypeInfo* t = type()) return t->fullName;
  int status = 0;
  char* demangled = abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status);
  std::string out = status == 0 && demangled ? demangled : typeid(*this).name();
  std::free(demangled);
  return out;
}

std::string Object::ToString() const { return name() + " (" + TypeFullName() + ")"; }

namespace detail {

World& world() {
  // Never destroyed: objects alive at exit stay reachable and no user destructor runs while the
  // process's other statics are going away.
  static World& w = *new World;
  if (!w.booted) [[unlikely]] {
    w.booted = true;
    Engine::Reset();
  }
  return w;
}

void AdoptFreeObject(Object* object) { Lifecycle::AdoptFree(object); }

void Lifecycle::AdoptFree(Object* o) {
  o->engineOwned_ = true;
  if (o->freeIndex_ != Object::kNotFree) return;  // adopted already
  std::vector<Object*>& list = world().freeObjects;
  o->freeIndex_ = uint32_t(list.size());
  list.push_back(o);
}

DispatchScope::DispatchScope() { ++world().depth; }
DispatchScope::~DispatchScope() { --world().depth; }

void Lifecycle::Kill(Object* o) {
  if (!o->IsAlive()) return;
  o->anchor_->object = nullptr;
  World& w = world();
  if (o->engineOwned_) {
    if (o->freeIndex_ != Object::kNotFree) {
      std::vector<Object*>& list = w.freeObjects;
      Object* last = list.back();
      list[o->freeIndex_] = last;
      last->freeIndex_ = o->freeIndex_;
      list.pop_back();
      o->freeIndex_ = Object::kNotFree;
    }
    w.graveyard.push_back(o);
  }
}

void Lifecycle::FreeGraveyard() {
  World& w = world();
  ++w.depth;  // destructors must not free recursively
  while (!w.graveyard.empty()) {
    std::vector<Object*> batch;
    batch.swap(w.graveyard);
    for (Object* o : batch) delete o;
  }
  --w.depth;
}

}  // namespace detail
}  // namespace platform::engine
