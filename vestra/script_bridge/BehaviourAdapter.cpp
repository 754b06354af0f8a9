#include "vestra/script_bridge/BehaviourAdapter.h"

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <cstring>
#include <iterator>

#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/engine/Animator.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/Physics.h"
#include "vestra/platform/engine/Rendering.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/script/ScriptType.h"
#include "vestra/script_bridge/AsyncStateMachineAdaptor.h"
#include "vestra/script_bridge/DomainBridge.h"

using platform::engine::FramePhase;
using platform::engine::Ref;
using platform::engine::Routine;
using platform::script::GcHandle;
using platform::script::ScriptDomain;
using Vestra::Core::DomainBridge;
using Vestra::Core::ManagedApi;
using Callback = BehaviourAdapter::Callback;

namespace {

constexpr BehaviourAdapter::CallbackInfo kInfo[] = {
    {"OnCreate", 0}, {"OnStart", 0}, {"OnUpdate", 0}, {"OnFixedUpdate", 0}, {"OnLateUpdate", 0},
    {"OnEnable", 0}, {"OnDisable", 0}, {"OnDestroy", 0},
    {"OnTriggerEntered", 1}, {"OnTriggerStayed", 1}, {"OnTriggerExited", 1},
    {"OnCollisionEntered", 1}, {"OnCollisionStayed", 1}, {"OnCollisionExited", 1},
    {"OnEditorValidate", 0}, {"OnRootMotion", 0}, {"OnFocus", 1}, {"OnPause", 1}, {"OnQuit", 0},
    {"OnHidden", 0}, {"OnShown", 0}, {"OnDrawGuides", 0}, {"OnJointBroken", 1},
    {"OnPointerPressed", 0}, {"OnPointerDragged", 0}, {"OnPointerEntered", 0}, {"OnPointerExited", 0},
    {"OnPointerOver", 0}, {"OnPointerReleased", 0},
    {"OnParticleHit", 1}, {"OnParticleTrigger", 0}, {"OnAfterRender", 0}, {"OnBeforeCull", 0},
    {"OnBeforeRender", 0}, {"OnProcessImage", 2}, {"OnDrawObject", 0}, {"OnServerStarted", 0},
    {"OnInverseKinematics", 1}, {"OnAudioSamples", 2}, {"OnCanvasGroupChanged", 0},
    {"OnCanvasHierarchyChanged", 0}, {"OnCollisionEntered2D", 1}, {"OnCollisionExited2D", 1},
    {"OnCollisionStayed2D", 1}, {"OnServerConnected", 0}, {"OnControllerHit", 1},
    {"OnDrawGuidesSelected", 0}, {"OnInterfacePass", 0}, {"OnJointBroken2D", 1}, {"OnParticlesStopped", 0},
    {"OnChildrenChanged", 0}, {"OnParentChanged", 0}, {"OnTriggerEntered2D", 1}, {"OnTriggerExited2D", 1},
    {"OnTriggerStayed2D", 1}, {"OnBeforeDrawObject", 0}, {"OnBeforeParentChanged", 0},
    {"OnAnimationApplied", 0}, {"OnPointerClicked", 0}, {"OnParticleJobScheduled", 0}, {"OnRectChanged", 0},
};
static_assert(std::size(kInfo) == BehaviourAdapter::kCallbacks, "one entry per forwarded callback");
static_assert(BehaviourAdapter::kCallbacks == 61);

struct FrameCallback {
  Callback callback;
  FramePhase phase;
};
constexpr FrameCallback kFrameCallbacks[] = {
    {Callback::Update, FramePhase::Update},
    {Callback::FixedUpdate, FramePhase::Fixed},
    {Callback::LateUpdate, FramePhase::Late},
};

std::shared_ptr<ScriptDomain> DomainOf(MonoObject* object) {
  if (object == nullptr) return nullptr;
  ScriptDomain* d = ScriptDomain::Find(mono_object_get_domain(object));
  return d ? d->shared_from_this() : nullptr;
}

}  // namespace

const BehaviourAdapter::CallbackInfo& BehaviourAdapter::Info(Callback c) { return kInfo[int(c)]; }

const std::type_info& BehaviourAdapter::AdaptorType() const { return typeid(Adaptor); }

std::unique_ptr<platform::script::AdaptorObject> BehaviourAdapter::CreateCLRInstance(
    const std::shared_ptr<ScriptDomain>& domain, MonoObject* instance) {
  return std::make_unique<Adaptor>(domain, instance);
}

MonoObject* BehaviourAdapter::AddTo(platform::engine::SceneObject* sceneObject, const std::shared_ptr<ScriptDomain>& domain,
                                    MonoClass* klass) {
  if (sceneObject == nullptr || !domain || klass == nullptr) return nullptr;
  platform::script::ScriptType type(klass, domain);
  MonoObject* script = type.CreateUninitialized();
  GcHandle hold = domain->Hold(script);  // across the engine's callbacks below
  auto* adaptor = sceneObject->AddComponent<Adaptor>();
  if (adaptor == nullptr) return nullptr;
  adaptor->SetInstance(script);
  adaptor->SetAppdomain(domain);
  ManagedApi::SetCounterpart(*domain, script, adaptor);
  // Field initialisers and the constructor first, so that OnCreate sees an initialised object.
  if (type.Constructor(0)) domain->RunConstructor(script);
  if (adaptor->IsAlive()) adaptor->OnCreate();
  return script;
}

// ---- Adaptor ----

using Adaptor = BehaviourAdapter::Adaptor;

// Lookup pairs in blocks, reused (main thread only, like the adaptors; never destroyed, since
// adaptors may go at exit).
struct Adaptor::LookupsPool {
  static constexpr size_t kBlock = 256;
  std::vector<std::unique_ptr<Lookups[]>> blocks;
  std::vector<Lookups*> free;
  static LookupsPool& Get() {
    static auto* pool = new LookupsPool;
    return *pool;
  }
  static Lookups* Take() {
    LookupsPool& p = Get();
    if (p.free.empty()) {
      p.blocks.push_back(std::make_unique<Lookups[]>(kBlock));
      for (size_t i = kBlock; i-- > 0;) p.free.push_back(&p.blocks.back()[i]);
    }
    Lookups* l = p.free.back();
    p.free.pop_back();
    *l = Lookups{};
    return l;
  }
  static void Give(Lookups* l) { Get().free.push_back(l); }
};

Adaptor::Adaptor() {
  // Nothing to call every frame until a script object says otherwise.
  for (const auto& f : kFrameCallbacks) SetImplements(f.phase, false);
}

Adaptor::Adaptor(std::shared_ptr<ScriptDomain> appdomain, MonoObject* instance) : Adaptor() {
  SetAppdomain(std::move(appdomain));
  SetInstance(instance);
}

Adaptor::~Adaptor() {
  if (lookups_) LookupsPool::Give(lookups_);
  LeaveBatch();
  if (bridge_ && member_ >= 0) bridge_->batch().Leave(member_);
}

void Adaptor::SetInstance(MonoObject* object) {
  if (object == _instance.Get() && object != nullptr) return;
  Unbind();
  _instance = object ? GcHandle::Strong(object, DomainOf(object)) : GcHandle();
  class_ = object ? mono_object_get_class(object) : nullptr;
  Rebridge();
  Bind();
}

void Adaptor::SetAppdomain(std::shared_ptr<ScriptDomain> appdomain) {
  if (appdomain == _appdomain) return;
  _appdomain = std::move(appdomain);
  if (Rebridge()) Bind();
}

bool Adaptor::Rebridge() {
  std::shared_ptr<ScriptDomain> wanted = _instance ? _instance.Domain() : _appdomain;
  if (!wanted) wanted = _appdomain;
  if (bridge_ ? wanted == bridge_->domain() : !wanted) return false;
  Unbind();
  if (bridge_) {
    LeaveBatch();
    bridge_->batch().Leave(member_);
    member_ = -1;
    bridge_.reset();
  }
  if (wanted) {
    bridge_ = DomainBridge::For(wanted);
    member_ = bridge_->batch().Join();
    JoinBatch(&bridge_->batch(), member_);
  }
  return true;
}

MonoMethod* Adaptor::Method(Callback c) {
  size_t i = size_t(c);
  if (lookups_ && lookups_->got[i]) return lookups_->method[i];
  MonoObject* script = _instance.Get();
  if (script == nullptr || !bridge_) return nullptr;  // looked up once there is a script object
  if (!lookups_) lookups_ = LookupsPool::Take();
  lookups_->got[i] = true;
  lookups_->method[i] = bridge_->FindMethod(mono_object_get_class(script), kInfo[i].name, kInfo[i].parameters);
  return lookups_->method[i];
}

Adaptor::ForwardingFlag& Adaptor::ForwardingFlag::operator=(bool value) {
  if (value == value_) return *this;
  value_ = value;
  owner_->Unbind();
  owner_->Bind();
  return *this;
}

void Adaptor::Bind() {
  MonoObject* script = _instance.Get();
  if (script == nullptr || !bridge_ || !isBehaviour) {
    for (const auto& f : kFrameCallbacks) SetImplements(f.phase, false);
    return;
  }
  for (const auto& f : kFrameCallbacks) {
    MonoMethod* m = Method(f.callback);
    if (m) bridge_->batch().Bind(f.phase, member_, script, m);
    SetImplements(f.phase, m != nullptr);
  }
}

void Adaptor::Unbind() {
  for (const auto& f : kFrameCallbacks) {
    if (bridge_ && lookups_ && lookups_->got[size_t(f.callback)] && lookups_->method[size_t(f.callback)])
      bridge_->batch().Unbind(f.phase, member_);
    SetImplements(f.phase, false);
  }
}

void Adaptor::Reset() {
  Unbind();
  ++binding_;
  if (lookups_) *lookups_ = Lookups{};
  awaked = isAwaking = _destoryed = false;
  _instance.Reset();
  class_ = nullptr;
  _appdomain.reset();
  Rebridge();
}

bool Adaptor::Forward(Callback c, void** args) {
  if (!Forwarding()) return false;
  MonoMethod* m = Method(c);
  if (m == nullptr) return false;
  bridge_->Invoke(m, _instance.Get(), args);
  return true;
}

bool Adaptor::ForwardObject(Callback c, platform::engine::Object* argument) {
  if (!Forwarding() || Method(c) == nullptr) return false;
  void* args[] = {ManagedApi::Wrap(*bridge_->domain(), argument)};
  return Forward(c, args);
}

// ---- the creation step and the rules around it ----

void Adaptor::OnCreate() {
  if (awaked || !_instance) return;
  // Script code becomes active: make sure its domain's continuations are drained (a reset of
  // the engine stops the pump).
  IAsyncStateMachineClassInheritanceAdaptor::EnsurePump(bridge_ ? bridge_->domain()->Handle() : nullptr);
  Method(Callback::Create);
  if (isAwaking) return;
  isAwaking = true;
  platform::engine::SceneObject* o = sceneObject();
  if (o && o->activeInHierarchy()) {
    CompleteCreation();
    return;
  }
  platform::engine::StartRoutine(WaitUntilActive(this, binding_));
}

Routine Adaptor::WaitUntilActive(Ref<Adaptor> self, std::uint32_t binding) {
  auto waiting = [&] {
    Adaptor* a = self.Get();
    if (!a || a->_destoryed || a->binding_ != binding || !platform::engine::Engine::IsRunning()) return false;
    platform::engine::SceneObject* o = a->sceneObject();
    return !(o && o->activeInHierarchy());
  };
  while (waiting()) co_await platform::engine::WaitRealSeconds{0.02};
  if (Adaptor* a = self.Get(); a && a->binding_ == binding) a->CompleteCreation();
}

void Adaptor::CompleteCreation() {
  if (awaked || _destoryed || !platform::engine::Engine::IsRunning()) return;
  Forward(Callback::Create);
  awaked = true;
  isAwaking = false;
  // The steps the engine delivered before the creation step: enable (when the engine enabled
  // the adaptor) and start.
  if (engineEnabled_ && IsAlive()) Forward(Callback::Enable);
  if (IsAlive()) OnStart();
}

void Adaptor::OnEnable() {
  engineEnabled_ = true;
  if (awaked) Forward(Callback::Enable);
}

void Adaptor::OnDisable() {
  engineEnabled_ = false;
  Forward(Callback::Disable);
}

void Adaptor::OnStart() {
  if (!awaked || started) return;
  if (!Forwarding() || Method(Callback::Start) == nullptr) return;
  // Invoked once, also when it throws: the exception is reported where it is caught, and a
  // later creation replay must not run (and report) it again.
  started = true;
  Forward(Callback::Start);
}

void Adaptor::OnDestroy() {
  _destoryed = true;
  Forward(Callback::Destroy);
}

// Called directly only: the frame loop delivers these through the batch.
void Adaptor::OnUpdate() { Forward(Callback::Update); }
void Adaptor::OnFixedUpdate() { Forward(Callback::FixedUpdate); }
void Adaptor::OnLateUpdate() { Forward(Callback::LateUpdate); }

void Adaptor::OnRootMotion() {
  if (!Forwarding()) return;
  if (Method(Callback::RootMotion)) {
    Forward(Callback::RootMotion);
  } else if (auto* animator = GetComponent<platform::engine::Animator>()) {
    animator->ApplyBuiltinRootMotion();
  }
}

void Adaptor::OnProcessImage(platform::engine::Image* source, platform::engine::Image* destination) {
  if (!Forwarding()) return;
  if (!_hasChecked) {
    _isCamera = GetComponent<platform::engine::Camera>() != nullptr;
    _hasChecked = true;
  }
  if (_isCamera && source && destination) source->CopyTo(*destination);
  if (Method(Callback::ProcessImage) == nullptr) return;
  ScriptDomain& d = *bridge_->domain();
  void* args[] = {ManagedApi::Wrap(d, source), ManagedApi::Wrap(d, destination)};
  Forward(Callback::ProcessImage, args);
}

void Adaptor::OnFocus(bool hasFocus) {
  MonoBoolean b = hasFocus;
  void* args[] = {&b};
  Forward(Callback::Focus, args);
}
void Adaptor::OnPause(bool paused) {
  MonoBoolean b = paused;
  void* args[] = {&b};
  Forward(Callback::Pause, args);
}
void Adaptor::OnJointBroken(float breakForce) {
  void* args[] = {&breakForce};
  Forward(Callback::JointBroken, args);
}
void Adaptor::OnInverseKinematics(int layerIndex) {
  void* args[] = {&layerIndex};
  Forward(Callback::InverseKinematics, args);
}
void Adaptor::OnAudioSamples(float* samples, int count, int channels) {
  if (!Forwarding() || Method(Callback::AudioSamples) == nullptr) return;
  MonoDomain* d = bridge_->domain()->Handle();
  MonoArray* data = mono_array_new(d, mono_get_single_class(), uintptr_t(count < 0 ? 0 : count));
  if (count > 0) std::memcpy(mono_array_addr(data, float, 0), samples, sizeof(float) * size_t(count));
  void* args[] = {data, &channels};
  Forward(Callback::AudioSamples, args);
  // The filter works in place.
  if (count > 0) std::memcpy(samples, mono_array_addr(data, float, 0), sizeof(float) * size_t(count));
}

void Adaptor::OnTriggerEntered(platform::engine::Collider* other) { ForwardObject(Callback::TriggerEntered, other); }
void Adaptor::OnTriggerStayed(platform::engine::Collider* other) { ForwardObject(Callback::TriggerStayed, other); }
void Adaptor::OnTriggerExited(platform::engine::Collider* other) { ForwardObject(Callback::TriggerExited, other); }
void Adaptor::OnCollisionEntered(platform::engine::Collision* c) { ForwardObject(Callback::CollisionEntered, c); }
void Adaptor::OnCollisionStayed(platform::engine::Collision* c) { ForwardObject(Callback::CollisionStayed, c); }
void Adaptor::OnCollisionExited(platform::engine::Collision* c) { ForwardObject(Callback::CollisionExited, c); }
void Adaptor::OnParticleHit(platform::engine::SceneObject* other) { ForwardObject(Callback::ParticleHit, other); }
void Adaptor::OnCollisionEntered2D(platform::engine::Collision2D* c) { ForwardObject(Callback::CollisionEntered2D, c); }
void Adaptor::OnCollisionExited2D(platform::engine::Collision2D* c) { ForwardObject(Callback::CollisionExited2D, c); }
void Adaptor::OnCollisionStayed2D(platform::engine::Collision2D* c) { ForwardObject(Callback::CollisionStayed2D, c); }
void Adaptor::OnControllerHit(platform::engine::ControllerHit* hit) { ForwardObject(Callback::ControllerHit, hit); }
void Adaptor::OnJointBroken2D(platform::engine::Joint2D* joint) { ForwardObject(Callback::JointBroken2D, joint); }
void Adaptor::OnTriggerEntered2D(platform::engine::Collider2D* other) { ForwardObject(Callback::TriggerEntered2D, other); }
void Adaptor::OnTriggerExited2D(platform::engine::Collider2D* other) { ForwardObject(Callback::TriggerExited2D, other); }
void Adaptor::OnTriggerStayed2D(platform::engine::Collider2D* other) { ForwardObject(Callback::TriggerStayed2D, other); }

void Adaptor::OnEditorValidate() { Forward(Callback::EditorValidate); }
void Adaptor::OnQuit() { Forward(Callback::Quit); }
void Adaptor::OnHidden() { Forward(Callback::Hidden); }
void Adaptor::OnShown() { Forward(Callback::Shown); }
void Adaptor::OnDrawGuides() { Forward(Callback::DrawGuides); }
void Adaptor::OnPointerPressed() { Forward(Callback::PointerPressed); }
void Adaptor::OnPointerDragged() { Forward(Callback::PointerDragged); }
void Adaptor::OnPointerEntered() { Forward(Callback::PointerEntered); }
void Adaptor::OnPointerExited() { Forward(Callback::PointerExited); }
void Adaptor::OnPointerOver() { Forward(Callback::PointerOver); }
void Adaptor::OnPointerReleased() { Forward(Callback::PointerReleased); }
void Adaptor::OnParticleTrigger() { Forward(Callback::ParticleTrigger); }
void Adaptor::OnAfterRender() { Forward(Callback::AfterRender); }
void Adaptor::OnBeforeCull() { Forward(Callback::BeforeCull); }
void Adaptor::OnBeforeRender() { Forward(Callback::BeforeRender); }
void Adaptor::OnDrawObject() { Forward(Callback::DrawObject); }
void Adaptor::OnServerStarted() { Forward(Callback::ServerStarted); }
void Adaptor::OnCanvasGroupChanged() { Forward(Callback::CanvasGroupChanged); }
void Adaptor::OnCanvasHierarchyChanged() { Forward(Callback::CanvasHierarchyChanged); }
void Adaptor::OnServerConnected() { Forward(Callback::ServerConnected); }
void Adaptor::OnDrawGuidesSelected() { Forward(Callback::DrawGuidesSelected); }
void Adaptor::OnInterfacePass() { Forward(Callback::InterfacePass); }
void Adaptor::OnParticlesStopped() { Forward(Callback::ParticlesStopped); }
void Adaptor::OnChildrenChanged() { Forward(Callback::ChildrenChanged); }
void Adaptor::OnParentChanged() { Forward(Callback::ParentChanged); }
void Adaptor::OnBeforeDrawObject() { Forward(Callback::BeforeDrawObject); }
void Adaptor::OnBeforeParentChanged() { Forward(Callback::BeforeParentChanged); }
void Adaptor::OnAnimationApplied() { Forward(Callback::AnimationApplied); }
void Adaptor::OnPointerClicked() { Forward(Callback::PointerClicked); }
void Adaptor::OnParticleJobScheduled() { Forward(Callback::ParticleJobScheduled); }
void Adaptor::OnRectChanged() { Forward(Callback::RectChanged); }

// ---- text ----

std::string Adaptor::ToString() const {
  MonoObject* script = _instance.Get();
  if (script == nullptr || !bridge_ || inText_) return Behaviour::ToString();
  MonoClass* klass = mono_object_get_class(script);
  if (!textGot_) {
    textGot_ = true;
    textMethod_ = bridge_->FindMethod(klass, "ToString", 0);
  }
  if (textMethod_ != nullptr) {
    inText_ = true;
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{inText_};
    MonoObject* text = bridge_->Invoke(textMethod_, script, nullptr);
    return platform::script::ToUtf8(reinterpret_cast<MonoString*>(text));
  }
  return platform::script::ScriptType(klass, bridge_->domain()).FullName();
}
