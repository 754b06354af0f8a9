/*
 * Pairs a runtime GC handle with a shared reference to its script domain; a handle value of 0
 * means empty, which moves and Reset leave behind so that nothing is freed twice.
 */
#include "vestra/platform/script/GcHandle.h"

#include <mono/metadata/mono-gc.h>

#include <utility>

namespace platform::script {

GcHandle GcHandle::Strong(MonoObject* object, std::shared_ptr<ScriptDomain> domain) {
  GcHandle h;
  // The domain is not stored for a null object, so an empty handle does not keep it loaded.
  if (object == nullptr) return h;
  h.handle_ = mono_gchandle_new(object, 0);
  h.domain_ = std::move(domain);
  return h;
}

GcHandle GcHandle::Pinned(MonoObject* object, std::shared_ptr<ScriptDomain> domain) {
  GcHandle h;
  if (object == nullptr) return h;
  h.handle_ = mono_gchandle_new(object, 1);
  h.domain_ = std::move(domain);
  return h;
}

GcHandle GcHandle::Weak(MonoObject* object, std::shared_ptr<ScriptDomain> domain) {
  GcHandle h;
  if (object == nullptr) return h;
  h.handle_ = mono_gchandle_new_weakref(object, 0);
  h.weak_ = true;
  h.domain_ = std::move(domain);
  return h;
}

GcHandle::GcHandle(GcHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)), weak_(other.weak_), domain_(std::move(other.domain_)) {}

GcHandle& GcHandle::operator=(GcHandle&& other) noexcept {
  // On self-assignment, Reset would free the very handle about to be taken over.
  if (this != &other) {
    Reset();
    handle_ = std::exchange(other.handle_, 0);
    weak_ = other.weak_;
    domain_ = std::move(other.domain_);
  }
  return *this;
}

GcHandle GcHandle::Copy() const {
  // If a weak target was already collected, this is null and the copy comes out empty, without a
  // domain.
  MonoObject* o = Get();
  return weak_ ? Weak(o, domain_) : Strong(o, domain_);
}

MonoObject* GcHandle::Get() const { return handle_ ? mono_gchandle_get_target(handle_) : nullptr; }

void GcHandle::Reset() {
  // The handle goes before the domain reference: freeing it needs the domain still loaded.
  if (handle_) mono_gchandle_free(std::exchange(handle_, 0));
  domain_.reset();
}

}  // namespace platform::script
