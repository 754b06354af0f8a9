// Engine objects and weak handles.
//
// Every engine object (scene objects, components, resources the assets layer loads) derives from
// Object. An object has a name, an instance id and a liveness test. Destroying an object makes it
// dead at once; its memory is released at the end of the current frame (Engine::Frame) or by
// Engine::Reset, so until then even a raw pointer to it safely answers IsAlive() == false.
// Code that keeps an object across frames holds a Ref<T>: a weak, non-owning handle that turns
// false once the object is destroyed, so a destroyed object is detectably dead, never dangling.
//
//   Ref<Enemy> target = enemy;          // from a T*
//   ...
//   if (target) target->TakeHit();      // false once the enemy was destroyed
//
// Ownership: scene objects and components belong to the engine (their scene). Free-standing
// objects made with NewObject<T>() belong to the engine as well and are freed by Destroy or
// Engine::Reset. An Object subclass may also be owned by ordinary C++ code (a member, a
// unique_ptr); then Destroy only marks it dead and its owner deletes it.
//
// Main thread only, except that an Object may be constructed on a worker thread (and handed to
// the main thread before anything else touches it); NewObject, Destroy and Ref are main-thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace platform::engine {

class Object;
struct TypeInfo;

namespace detail {
// The shared cell a Ref points at: it names the object while it lives and is cleared when the
// object is destroyed.
struct Anchor {
  Object* object;
};
struct Lifecycle;
struct Cloner;
}  // namespace detail

class Object {
 public:
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // A component's name is its scene object's name.
  virtual const std::string& name() const { return name_; }
  virtual void SetName(std::string name) { name_ = std::move(name); }

  // Unique for the process, never reused.
  int64_t instanceId() const { return id_; }

  // False once the object was destroyed (Destroy at the end of the frame, DestroyImmediate at
  // once). Through a raw pointer, valid until the end of the frame it died in; across frames use
  // Ref<T>.
  bool IsAlive() const { return anchor_->object != nullptr; }

  // The registered type of the object's dynamic class (TypeRegistry), or nullptr.
  const TypeInfo* type() const;
  // The registered full name, or the C++ name when the class is not registered.
  std::string TypeFullName() const;
  // "name (Full.TypeName)".
  virtual std::string ToString() const;

  // The Ref cell; used by Ref<T>.
  const std::shared_ptr<detail::Anchor>& anchor() const { return anchor_; }

 protected:
  explicit Object(std::string name = {});

 private:
  friend struct detail::Lifecycle;
  friend struct detail::Cloner;
  std::string name_;
  int64_t id_;
  std::shared_ptr<detail::Anchor> anchor_;
  bool engineOwned_ = false;  // made by NewObject, freed by the engine
  // Place in the engine's list of free-standing objects (detail::World::freeObjects), or kNotFree.
  static constexpr uint32_t kNotFree = UINT32_MAX;
  uint32_t freeIndex_ = kNotFree;
};

// A weak handle to an engine object. Copyable, cheap, compares by object identity.
template <class T>
class Ref {
  static_assert(std::is_base_of_v<Object, T>, "Ref<T> needs an engine object type");

 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object) : anchor_(object ? object->anchor() : nullptr) {}
  template <class U>
    requires std::convertible_to<U*, T*>
  Ref(const Ref<U>& other) : anchor_(other.anchor_) {}

  // The object, or nullptr when it was destroyed (or the handle is empty).
  T* Get() const { return anchor_ && anchor_->object ? static_cast<T*>(anchor_->object) : nullptr; }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool IsAlive() const { return Get() != nullptr; }

  // True for two handles of the same object, also after it died.
  template <class U>
  bool operator==(const Ref<U>& other) const {
    return anchor_ == other.anchor_;
  }
  bool operator==(const T* object) const { return Get() == object; }
  bool operator==(std::nullptr_t) const { return Get() == nullptr; }

  void Reset() { anchor_.reset(); }

 private:
  template <class U>
  friend class Ref;
  std::shared_ptr<detail::Anchor> anchor_;
};

namespace detail {
void AdoptFreeObject(Object* object);
}

// Makes a free-standing engine object (a resource, a data object) owned by the engine: Destroy
// or Engine::Reset frees it.
template <class T, class... Args>
  requires std::derived_from<T, Object>
T* NewObject(Args&&... args) {
  T* object = new T(std::forward<Args>(args)...);
  detail::AdoptFreeObject(object);
  return object;
}

}  // namespace platform::engine
