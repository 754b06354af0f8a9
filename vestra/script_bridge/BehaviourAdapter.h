// The behaviour adaptor: how script classes derived from Vestra.Engine.Behaviour receive the
// engine's component callbacks.
//
// A script behaviour is a managed object; the engine holds behaviours. BehaviourAdapter is the
// cross-binding adaptor registered for the managed behaviour base; its adaptor object,
// BehaviourAdapter::Adaptor, is an engine behaviour that carries one script object (a strong GC
// handle) and its script domain, and forwards every callback of the engine to the script
// method of the same name (OnCreate, OnStart, OnUpdate, ... as Component.h names them) and
// parameter count, looked up once per adaptor, a miss remembered too. The class binding and the
// script's AddComponent attach adaptors; the hot component lookups enumerate them.
//
//   auto* adaptor = player->AddComponent<BehaviourAdapter::Adaptor>();
//   adaptor->SetInstance(scriptObject);          // also: the domain, before or after
//   adaptor->SetAppdomain(domain);
//   adaptor->OnCreate();                         // the creation step, run explicitly
//
// Rules (docs/script-bridge.md):
//   - Nothing is forwarded while isBehaviour is false or there is no script object.
//   - OnCreate is the creation step: once there is a script object, it waits (in 20 ms steps of
//     real time, on the main thread) until the scene object is active in the hierarchy, then
//     runs the script's OnCreate, and replays OnEnable (when the engine had enabled the
//     adaptor before) and OnStart. It runs at most once; a destroyed adaptor or a stopped
//     application ends the wait without running anything.
//   - OnEnable is forwarded only after the creation step; OnStart runs the script's once, and only
//     when the class has one. OnDestroy marks the adaptor destroyed before anything else.
//   - OnFixedUpdate, OnUpdate and OnLateUpdate are delivered in batches inside managed code,
//     one call per run of script behaviours in the frame loop's lists (DomainBridge.h); a class
//     without one of them leaves that list. The other callbacks are forwarded one by one; they do
//     not wait for the creation step.
//   - OnRootMotion without a script method applies the Animator's built-in root motion;
//     OnProcessImage on an object with a Camera first copies the source image into the
//     destination.
//   - ToString: the script's parameterless ToString, else the script class's full name, else
//     (no script object) the engine's text.
//   - Reset returns the adaptor to the unbound state for binding a new script object.
// Failures of script methods are not caught here: they reach whoever raised the callback (the
// engine logs them). Main thread only.
#pragma once

#include <mono/metadata/object.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

#include "vestra/platform/engine/Component.h"
#include "vestra/platform/script/CrossBindingAdaptor.h"
#include "vestra/platform/script/GcHandle.h"
#include "vestra/platform/script/ScriptDomain.h"

namespace Vestra::Core {
class DomainBridge;
}

class BehaviourAdapter : public platform::script::CrossBindingAdaptor {
 public:
  // The forwarded callbacks, in the order of their lookups.
  enum class Callback : int {
    Create, Start, Update, FixedUpdate, LateUpdate, Enable, Disable, Destroy,
    TriggerEntered, TriggerStayed, TriggerExited, CollisionEntered, CollisionStayed, CollisionExited,
    EditorValidate, RootMotion, Focus, Pause, Quit, Hidden, Shown, DrawGuides, JointBroken,
    PointerPressed, PointerDragged, PointerEntered, PointerExited, PointerOver, PointerReleased,
    ParticleHit, ParticleTrigger, AfterRender, BeforeCull, BeforeRender, ProcessImage, DrawObject,
    ServerStarted, InverseKinematics, AudioSamples, CanvasGroupChanged, CanvasHierarchyChanged,
    CollisionEntered2D, CollisionExited2D, CollisionStayed2D, ServerConnected, ControllerHit,
    DrawGuidesSelected, InterfacePass, JointBroken2D, ParticlesStopped, ChildrenChanged, ParentChanged,
    TriggerEntered2D, TriggerExited2D, TriggerStayed2D, BeforeDrawObject, BeforeParentChanged,
    AnimationApplied, PointerClicked, ParticleJobScheduled, RectChanged,
    Count
  };
  static constexpr int kCallbacks = int(Callback::Count);
  struct CallbackInfo {
    const char* name;  // the script method's name
    int parameters;
  };
  static const CallbackInfo& Info(Callback c);

  static constexpr const char* kBaseType = "Vestra.Engine.Behaviour";

  std::vector<std::string> BaseTypes() const override { return {kBaseType}; }
  const std::type_info& AdaptorType() const override;
  std::unique_ptr<platform::script::AdaptorObject> CreateCLRInstance(
      const std::shared_ptr<platform::script::ScriptDomain>& domain, MonoObject* instance) override;

  class Adaptor;

  // Adds a behaviour of script class `klass` to `sceneObject`: a script object made without
  // running a constructor, carried by a new Adaptor that becomes its native counterpart; then
  // the creation step, then the class's parameterless constructor, if any. Returns the script
  // object, or null (the engine refused the component).
  static MonoObject* AddTo(platform::engine::SceneObject* sceneObject,
                           const std::shared_ptr<platform::script::ScriptDomain>& domain, MonoClass* klass);
};

class BehaviourAdapter::Adaptor : public platform::engine::Behaviour, public platform::script::AdaptorObject {
 public:
  Adaptor();
  Adaptor(std::shared_ptr<platform::script::ScriptDomain> appdomain, MonoObject* instance);
  ~Adaptor() override;

  // The script object (held strongly) and its domain.
  MonoObject* instance() const { return _instance.Get(); }
  void SetInstance(MonoObject* instance);
  const std::shared_ptr<platform::script::ScriptDomain>& appdomain() const { return _appdomain; }
  void SetAppdomain(std::shared_ptr<platform::script::ScriptDomain> appdomain);
  MonoObject* ScriptInstance() const override { return instance(); }
  MonoClass* ScriptClass() const override { return class_; }

  // A bool that tells its adaptor when it changes.
  class ForwardingFlag {
   public:
    explicit ForwardingFlag(Adaptor* owner) : owner_(owner) {}
    ForwardingFlag(const ForwardingFlag&) = delete;
    ForwardingFlag& operator=(const ForwardingFlag& other) { return *this = bool(other); }
    ForwardingFlag& operator=(bool value);
    operator bool() const { return value_; }

   private:
    Adaptor* owner_;
    bool value_ = true;
  };
  // Forwarding switch: the class binding sets it to whether the script class is a behaviour.
  // While it is false the adaptor is in none of the frame loop's lists.
  ForwardingFlag isBehaviour{this};
  bool _destoryed = false;
  bool awaked = false;     // the creation step has run the script's OnCreate
  bool isAwaking = false;  // the creation step is waiting (or ended without running)
  bool started = false;    // the script's OnStart has run
  bool _isCamera = false;  // the scene object carries a Camera...
  bool _hasChecked = false;  // ...as checked once

  // Clears the lookups of the forwarded callbacks, awaked, isAwaking and _destoryed, and lets go
  // of the script object and the domain. isBehaviour, started, the camera check and the text
  // lookup stay.
  void Reset();

  // Whether the lookup of `c` has been made, and what it found (null: no such script method).
  bool LookedUp(BehaviourAdapter::Callback c) const { return lookups_ && lookups_->got[size_t(c)]; }
  MonoMethod* Method(BehaviourAdapter::Callback c);

  std::string ToString() const override;

  void OnCreate() override;
  void OnStart() override;
  void OnUpdate() override;
  void OnFixedUpdate() override;
  void OnLateUpdate() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void OnTriggerEntered(platform::engine::Collider* other) override;
  void OnTriggerStayed(platform::engine::Collider* other) override;
  void OnTriggerExited(platform::engine::Collider* other) override;
  void OnCollisionEntered(platform::engine::Collision* collision) override;
  void OnCollisionStayed(platform::engine::Collision* collision) override;
  void OnCollisionExited(platform::engine::Collision* collision) override;
  void OnEditorValidate() override;
  void OnRootMotion() override;
  void OnFocus(bool hasFocus) override;
  void OnPause(bool paused) override;
  void OnQuit() override;
  void OnHidden() override;
  void OnShown() override;
  void OnDrawGuides() override;
  void OnJointBroken(float breakForce) override;
  void OnPointerPressed() override;
  void OnPointerDragged() override;
  void OnPointerEntered() override;
  void OnPointerExited() override;
  void OnPointerOver() override;
  void OnPointerReleased() override;
  void OnParticleHit(platform::engine::SceneObject* other) override;
  void OnParticleTrigger() override;
  void OnAfterRender() override;
  void OnBeforeCull() override;
  void OnBeforeRender() override;
  void OnProcessImage(platform::engine::Image* source, platform::engine::Image* destination) override;
  void OnDrawObject() override;
  void OnServerStarted() override;
  void OnInverseKinematics(int layerIndex) override;
  void OnAudioSamples(float* samples, int count, int channels) override;
  void OnCanvasGroupChanged() override;
  void OnCanvasHierarchyChanged() override;
  void OnCollisionEntered2D(platform::engine::Collision2D* collision) override;
  void OnCollisionExited2D(platform::engine::Collision2D* collision) override;
  void OnCollisionStayed2D(platform::engine::Collision2D* collision) override;
  void OnServerConnected() override;
  void OnControllerHit(platform::engine::ControllerHit* hit) override;
  void OnDrawGuidesSelected() override;
  void OnInterfacePass() override;
  void OnJointBroken2D(platform::engine::Joint2D* joint) override;
  void OnParticlesStopped() override;
  void OnChildrenChanged() override;
  void OnParentChanged() override;
  void OnTriggerEntered2D(platform::engine::Collider2D* other) override;
  void OnTriggerExited2D(platform::engine::Collider2D* other) override;
  void OnTriggerStayed2D(platform::engine::Collider2D* other) override;
  void OnBeforeDrawObject() override;
  void OnBeforeParentChanged() override;
  void OnAnimationApplied() override;
  void OnPointerClicked() override;
  void OnParticleJobScheduled() override;
  void OnRectChanged() override;

 private:
  bool Forwarding() const { return isBehaviour && bool(_instance); }
  // Looks the callback up (once) and, when found and forwarding, calls it. True when called.
  bool Forward(BehaviourAdapter::Callback c, void** args = nullptr);
  bool ForwardObject(BehaviourAdapter::Callback c, platform::engine::Object* argument);
  void CompleteCreation();
  void Bind();    // the per-frame callbacks, to the batch
  void Unbind();
  static platform::engine::Routine WaitUntilActive(platform::engine::Ref<Adaptor> self, std::uint32_t binding);
  bool Rebridge();  // true when it joined another batch; joins the batch of the domain of the script object (or of _appdomain)

  platform::script::GcHandle _instance;
  MonoClass* class_ = nullptr;  // of _instance
  std::shared_ptr<platform::script::ScriptDomain> _appdomain;
  std::shared_ptr<Vestra::Core::DomainBridge> bridge_;
  std::int32_t member_ = -1;  // in the bridge's batch
  // The lookup pairs of the forwarded callbacks. Kept apart from the adaptor (in blocks of their
  // own) so that what the frame loop reads of thousands of adaptors stays close together.
  struct Lookups {
    std::array<MonoMethod*, BehaviourAdapter::kCallbacks> method{};
    std::bitset<BehaviourAdapter::kCallbacks> got;
  };
  struct LookupsPool;
  Lookups* lookups_ = nullptr;
  mutable MonoMethod* textMethod_ = nullptr;
  mutable bool textGot_ = false;
  mutable bool inText_ = false;  // the script's ToString is running (it may ask for ours)
  bool engineEnabled_ = false;   // the engine delivered OnEnable (and no OnDisable since)
  std::uint32_t binding_ = 0;    // counts Reset calls: a creation step of an earlier binding ends
};
