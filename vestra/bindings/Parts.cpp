// The externs of managed/Parts.cs: what the physics and rendering callbacks carry
// (Vestra.Engine.Collision, Collision2D, ControllerHit, Image).
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"
#include "vestra/platform/engine/Physics.h"
#include "vestra/platform/engine/Rendering.h"

namespace Vestra::Bindings::internal {
namespace {

using Core::ManagedApi;
using platform::engine::Object;

// Answers script questions about collisions, controller hits and images. Each extern resolves a
// managed id to a live native object of the type it expects; an id that is gone or of another type
// gives null or 0 rather than an exception. The three collider getters share one wrapping step,
// which needs the calling script domain and logs a native failure instead of raising it in the
// script.
MonoObject* WrapHere(Object* native) {
  return GuardedOr<MonoObject*>(nullptr, [native]() -> MonoObject* {
    platform::script::ScriptDomain* d = Calling();
    return d ? ManagedApi::Wrap(*d, native) : nullptr;
  });
}
MonoObject* CollisionCollider(std::int64_t id) {
  auto* c = As<platform::engine::Collision>(id);
  return c ? WrapHere(c->collider.Get()) : nullptr;
}
MonoObject* Collision2DCollider(std::int64_t id) {
  auto* c = As<platform::engine::Collision2D>(id);
  return c ? WrapHere(c->collider.Get()) : nullptr;
}
MonoObject* HitCollider(std::int64_t id) {
  auto* h = As<platform::engine::ControllerHit>(id);
  return h ? WrapHere(h->collider.Get()) : nullptr;
}
// An id that does not resolve to an Image gives 0, so a script cannot tell a gone image from one
// of width 0.
int ImageWidth(std::int64_t id) {
  auto* i = As<platform::engine::Image>(id);
  return i ? int(i->width) : 0;
}
int ImageHeight(std::int64_t id) {
  auto* i = As<platform::engine::Image>(id);
  return i ? int(i->height) : 0;
}

}  // namespace

void BindParts(Binder& bind) {
  bind("Vestra.Engine.Collision::CollisionCollider", &CollisionCollider);
  // The managed extern has the same method name as the 3D one, so only the class part of the key
  // keeps the two apart.
  bind("Vestra.Engine.Collision2D::CollisionCollider", &Collision2DCollider);
  bind("Vestra.Engine.ControllerHit::HitCollider", &HitCollider);
  bind("Vestra.Engine.Image::GetWidth", &ImageWidth);
  bind("Vestra.Engine.Image::GetHeight", &ImageHeight);
}

}  // namespace Vestra::Bindings::internal
