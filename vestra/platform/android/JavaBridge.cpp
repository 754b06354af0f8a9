/*
 * Wraps Java class and object handles in move-only owners that forward static calls to one
 * process-wide backend. A class looked up by name takes the installed backend; the objects and
 * classes obtained from it share that same backend, and an owner gives its handle back on
 * destruction.
 */
#include "vestra/platform/android/JavaBridge.h"

#include <stdexcept>
#include <utility>

namespace platform::android {

namespace {
std::shared_ptr<JavaBackend>& backend() {
  static std::shared_ptr<JavaBackend> b;
  return b;
}
std::shared_ptr<JavaBackend> Required() {
  if (!backend()) throw std::runtime_error("the Java bridge is not available on this platform");
  return backend();
}
}  // namespace

// Objects already made hold their own reference to the previous backend, so their handles still go
// back to it.
std::shared_ptr<JavaBackend> SetBackend(std::shared_ptr<JavaBackend> b) { return std::exchange(backend(), std::move(b)); }
bool HasBackend() { return bool(backend()); }

JavaObject::JavaObject(std::shared_ptr<JavaBackend> b, JavaHandle handle) : backend_(std::move(b)), handle_(handle) {}
JavaObject::JavaObject(JavaObject&& o) noexcept : backend_(std::move(o.backend_)), handle_(std::exchange(o.handle_, 0)) {}
JavaObject& JavaObject::operator=(JavaObject&& o) noexcept {
  if (this != &o) {
    // The old handle must go back before backend_ is replaced, since it belongs to the old
    // backend.
    Release();
    backend_ = std::move(o.backend_);
    handle_ = std::exchange(o.handle_, 0);
  }
  return *this;
}
void JavaObject::Release() {
  if (handle_ && backend_) backend_->Release(handle_);
  // Zeroing makes a second Release, such as the destructor's after an explicit one, do nothing.
  handle_ = 0;
}
JavaClass JavaObject::GetClass() const {
  if (!backend_ || !handle_) throw std::runtime_error("Java object is null");
  return JavaClass(backend_, backend_->GetObjectClass(handle_));
}

JavaClass::JavaClass(std::string_view name) : backend_(Required()) {
  handle_ = backend_->FindClass(name);
  if (!handle_) throw std::runtime_error("Java class not found: " + std::string(name));
}
JavaClass::JavaClass(std::shared_ptr<JavaBackend> b, JavaHandle handle) : backend_(std::move(b)), handle_(handle) {}
JavaClass::JavaClass(JavaClass&& o) noexcept : backend_(std::move(o.backend_)), handle_(std::exchange(o.handle_, 0)) {}
JavaClass& JavaClass::operator=(JavaClass&& o) noexcept {
  if (this != &o) {
    Release();
    backend_ = std::move(o.backend_);
    handle_ = std::exchange(o.handle_, 0);
  }
  return *this;
}
void JavaClass::Release() {
  if (handle_ && backend_) backend_->Release(handle_);
  handle_ = 0;
}
JavaObject JavaClass::CallStaticObject(std::string_view method) const {
  // A handle of 0 still yields an object; its GetClass then throws.
  return JavaObject(backend_, backend_->CallStaticObjectMethod(handle_, method));
}
void JavaClass::CallStatic(std::string_view method) const { backend_->CallStaticVoidMethod(handle_, method); }

}  // namespace platform::android
