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
// The other callbacks (physics, pointer, rendering, particles, animation, audio, network, editor;
// listed below) belong to parts the engine does not simulate: nothing in the engine raises them,
// and whoever stands in for such a part raises them by calling them on the behaviours concerned.
//
// Per-frame callbacks of behaviours that cost a crossing into another runtime each can be
// delivered in batches (CallbackBatch.h): such a behaviour joins a batch and says which of the
// three it has (SetImplements).
// An exception thrown by a callback is logged (Console::LogException with its text) and the
// engine goes on with the next component.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vestra/platform/engine/CallbackBatch.h"
#include "vestra/platform/engine/Object.h"
#include "vestra/platform/engine/Routine.h"

namespace platform::engine {

class SceneObject;
class Collider;
class Collider2D;
class Collision;
class Collision2D;
class ControllerHit;
class Joint2D;
class Image;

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

  // Callbacks of parts the engine does not simulate (Physics.h, Rendering.h, Animator.h): raised
  // by whoever stands in for them. The base versions do nothing.
  // 3D physics: triggers (the other collider), collisions (the contact), a broken joint.
  virtual void OnTriggerEntered(Collider* other) {}
  virtual void OnTriggerStayed(Collider* other) {}
  virtual void OnTriggerExited(Collider* other) {}
  virtual void OnCollisionEntered(Collision* collision) {}
  virtual void OnCollisionStayed(Collision* collision) {}
  virtual void OnCollisionExited(Collision* collision) {}
  virtual void OnJointBroken(float breakForce) {}
  virtual void OnControllerHit(ControllerHit* hit) {}
  // 2D physics.
  virtual void OnCollisionEntered2D(Collision2D* collision) {}
  virtual void OnCollisionExited2D(Collision2D* collision) {}
  virtual void OnCollisionStayed2D(Collision2D* collision) {}
  virtual void OnJointBroken2D(Joint2D* joint) {}
  virtual void OnTriggerEntered2D(Collider2D* other) {}
  virtual void OnTriggerExited2D(Collider2D* other) {}
  virtual void OnTriggerStayed2D(Collider2D* other) {}
  // Pointer input on the object.
  virtual void OnPointerPressed() {}
  virtual void OnPointerDragged() {}
  virtual void OnPointerEntered() {}
  virtual void OnPointerExited() {}
  virtual void OnPointerOver() {}
  virtual void OnPointerReleased() {}
  virtual void OnPointerClicked() {}
  // Particles.
  virtual void OnParticleHit(SceneObject* other) {}
  virtual void OnParticleTrigger() {}
  virtual void OnParticlesStopped() {}
  virtual void OnParticleJobScheduled() {}
  // Rendering: visibility, the camera's steps, an image to process (source into destination).
  virtual void OnHidden() {}
  virtual void OnShown() {}
  virtual void OnAfterRender() {}
  virtual void OnBeforeCull() {}
  virtual void OnBeforeRender() {}
  virtual void OnProcessImage(Image* source, Image* destination) {}
  virtual void OnDrawObject() {}
  virtual void OnBeforeDrawObject() {}
  // Animation: root motion (an Animator applies its own when no behaviour takes it over),
  // inverse kinematics of a layer, properties applied.
  virtual void OnRootMotion() {}
  virtual void OnInverseKinematics(int layerIndex) {}
  virtual void OnAnimationApplied() {}
  // Audio: a block of interleaved samples to filter in place.
  virtual void OnAudioSamples(float* samples, int count, int channels) {}
  // UI layout.
  virtual void OnCanvasGroupChanged() {}
  virtual void OnCanvasHierarchyChanged() {}
  virtual void OnRectChanged() {}
  virtual void OnInterfacePass() {}
  // Hierarchy, before the parent changes.
  virtual void OnBeforeParentChanged() {}
  // Network.
  virtual void OnServerStarted() {}
  virtual void OnServerConnected() {}
  // Editor.
  virtual void OnEditorValidate() {}
  virtual void OnDrawGuides() {}
  virtual void OnDrawGuidesSelected() {}

  // Whether OnStart has run.
  bool started() const { return started_; }

 protected:
  Behaviour() = default;

  // From now on the frame loop hands this behaviour's per-frame callbacks to `batch`, as
  // `member` (CallbackBatch.h), instead of calling them. Leave before the batch goes away.
  void JoinBatch(CallbackBatch* batch, std::int32_t member);
  void LeaveBatch();
  CallbackBatch* batch() const { return batch_; }
  // Says whether this behaviour has the per-frame callback of `phase`. Without, it leaves that
  // list; with, it joins it again (at the end) if it is enabled, active and started. Behaviours
  // that are called one by one need not say it: reaching the base version says "without".
  void SetImplements(FramePhase phase, bool implemented);

 private:
  friend struct detail::Lifecycle;
  friend struct detail::Cloner;
  bool enabled_ = true;
  bool live_ = false;        // OnEnable delivered and no OnDisable since
  bool started_ = false;
  bool startQueued_ = false;
  bool implements_[3] = {true, true, true};  // fixed, per-frame, late: overridden (as far as known)
  int32_t slot_[3] = {-1, -1, -1};           // index in the frame loop's lists, -1 when absent
  CallbackBatch* batch_ = nullptr;
  int32_t batchMember_ = -1;
};

}  // namespace platform::engine

#include "vestra/platform/engine/SceneObject.h"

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
