// Holding a script object from native code.
//
// The collector moves objects, so a script object kept anywhere but in a local variable of the
// running function is kept through a GC handle. GcHandle owns one: strong (keeps the object
// alive) or weak (follows it without keeping it; Get() is null once it has been collected).
// A handle also keeps its script domain loaded: a domain is unloaded only when nothing native
// refers to its objects any more.
#pragma once

#include <mono/metadata/object.h>

#include <cstdint>
#include <memory>

namespace platform::script {

class ScriptDomain;

class GcHandle {
 public:
  GcHandle() = default;
  // `domain` may be null for objects of the root domain.
  static GcHandle Strong(MonoObject* object, std::shared_ptr<ScriptDomain> domain);
  static GcHandle Weak(MonoObject* object, std::shared_ptr<ScriptDomain> domain);
  // Strong, and the object does not move while held: its address may be kept beside the handle
  // (for small objects called often, such as delegates native code holds).
  static GcHandle Pinned(MonoObject* object, std::shared_ptr<ScriptDomain> domain);

  GcHandle(GcHandle&& other) noexcept;
  GcHandle& operator=(GcHandle&& other) noexcept;
  GcHandle(const GcHandle&) = delete;
  GcHandle& operator=(const GcHandle&) = delete;
  ~GcHandle() { Reset(); }

  // A second handle of the same strength to the same object.
  GcHandle Copy() const;

  MonoObject* Get() const;
  explicit operator bool() const { return handle_ != 0; }
  bool IsWeak() const { return weak_; }
  const std::shared_ptr<ScriptDomain>& Domain() const { return domain_; }
  void Reset();

 private:
  std::uint32_t handle_ = 0;
  bool weak_ = false;
  std::shared_ptr<ScriptDomain> domain_;
};

}  // namespace platform::script
