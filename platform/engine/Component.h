// Components and behaviours: what scene objects carry.
//
// A Component is data attached to one scene object (sceneObject()). A Behaviour is a component
// with an enable flag and the engine's callbacks. Override the callbacks you need; the others
// cost nothing: the base version of OnFixedUpdate / OnUpdate / OnLateUpdate, when reached, drops
// the behaviour from that callback's list for good. So never call the base version from an
// override, unless that is what you mean (an adaptor whose script has no such method).
//
// Callback order (docs/engine.md has the whole story):
//   OnCreate   once, when the component is added to an object that is active in the hierarchy,
//              or else when the object first becomes so. Runs whether or not it is enabled.
//   OnEnable   after OnCreate, and whenever it becomes enabled and active again.
//   OnStart    once, before its first OnUpdate / OnFixedUpdate (at the start of the next step).
//   OnFixedUpdate, OnUpdate, OnLateUpdate   every fixed step / frame while enabled and active.
//   OnDisable  when it is disabled, its object deactivated, or before OnDestroy.
//   OnDestroy  when it (or its object) is destroyed, only if OnCreate ran.
//   OnFocus(bool), OnPause(bool), OnQuit()   application notifications, to enabled and active
//              behaviours.
//   OnParentChanged(), OnChildrenChanged()   hierarchy changes of its scene object.
// An exception thrown by a callback is logged (Console::LogException with its text) and the
// engine goes on with the next component.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"

namespace platform::engine {

class SceneObject;

class Component : public Object {
 public:
  // The scene object this component is attached to (nullptr only before it is added).
  SceneObject* sceneObject() const { return owner_; }

  // A component is named like its scene object.
  const std::string& name() const override;
  void SetName(std::string name) override;

  // Shortcuts to the scene object's lookups.
  template <class T>
  T* GetComponent() const;
  template <class T>
  std::vector<T*> GetComponents() const;

 protected:
  Component() = default;

 private:
  friend struct detail::Lifecycle;
  friend struct detail::Cloner;
  friend class SceneObject;
  SceneObject* owner_ = nullptr;
  bool created_ = false;     // OnCreate ran (or, for plain components, the object was awake)
  bool destroying_ = false;  // destruction has begun
};

class Behaviour : public Component {
 public:
  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Enabled, and its object active in the hierarchy.
  bool isActiveAndEnabled() const;

  // Starts a routine owned by this behaviour: it runs at once up to its first co_await, then
  // resumes in the routine step of later frames. It is stopped when the behaviour is destroyed
  // or its object deactivated (disabling the behaviour does not stop it). Starting a routine on
  // an inactive object logs an error and returns a finished handle.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(const RoutineHandle& routine);
  void StopAllRoutines();

  // Delayed calls of a registered parameterless method (TypeRegistry, Method) by name, in game
  // time, just before the routine step. They go on while the behaviour is disabled and end when
  // it is destroyed. A name the type does not register is an error line when the call is due.
  void Invoke(std::string method, double seconds);
  // First after `firstDelay`, then every `interval` seconds (at most once per frame when
  // interval <= 0).
  void InvokeRepeating(std::string method, double firstDelay, double interval);
  void CancelInvoke();
  void CancelInvoke(std::string_view method);
  bool IsInvoking() const;
  bool IsInvoking(std::string_view method) const;

  // The callbacks. The base versions do nothing.
  virtual void OnCreate() {}
  virtual void OnEnable() {}
  virtual void OnStart() {}
  virtual void OnFixedUpdate();
  virtual void OnUpdate();
  virtual void OnLateUpdate();
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnFocus(bool hasFocus) {}
  virtual void OnPause(bool paused) {}
  virtual void OnQuit() {}
  virtual void OnParentChanged() {}
  virtual void OnChildrenChanged() {}

  // Whether OnStart has run.
  bool started() const { return started_; }

 protected:
  Behaviour() = default;

 private:
  friend struct detail::Lifecycle;
  friend struct detail::Cloner;
  bool enabled_ = true;
  bool live_ = false;        // OnEnable delivered and no OnDisable since
  bool started_ = false;
  bool startQueued_ = false;
  bool implements_[3] = {true, true, true};  // fixed, per-frame, late: overridden (as far as known)
  int32_t slot_[3] = {-1, -1, -1};           // index in the frame loop's lists, -1 when absent
};

}  // namespace platform::engine

#include "platform/engine/SceneObject.h"

namespace platform::engine {
template <class T>
T* Component::GetComponent() const {
  return owner_ ? owner_->GetComponent<T>() : nullptr;
}
template <class T>
std::vector<T*> Component::GetComponents() const {
  return owner_ ? owner_->GetComponents<T>() : std::vector<T*>{};
}
}  // namespace platform::engine
