#include "vestra/script_bridge/AsyncStateMachineAdaptor.h"

#include <mono/metadata/class.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "vestra/platform/engine/Routine.h"
#include "vestra/platform/script/ScriptType.h"
#include "vestra/script_bridge/DomainBridge.h"
#include "vestra/script_bridge/RoutineAdapter.h"

using platform::script::ScriptDomain;
using Vestra::Core::DomainBridge;
using Adaptor = IAsyncStateMachineClassInheritanceAdaptor;

const std::type_info& Adaptor::AdaptorType() const { return typeid(IAsyncStateMachineAdaptor); }

std::unique_ptr<platform::script::AdaptorObject> Adaptor::CreateCLRInstance(const std::shared_ptr<ScriptDomain>& domain,
                                                                            MonoObject* instance) {
  return std::make_unique<IAsyncStateMachineAdaptor>(domain, instance);
}

Adaptor::IAsyncStateMachineAdaptor::IAsyncStateMachineAdaptor(std::shared_ptr<ScriptDomain> domain, MonoObject* object)
    : instance(domain->Hold(object)), appdomain(domain), bridge_(DomainBridge::For(domain)) {
  MonoClass* k = mono_object_get_class(object);
  mMoveNext = bridge_->FindMethod(k, "MoveNext", 0, true);
  mSetStateMachine = bridge_->FindMethod(k, "SetStateMachine", 1, true);
  if (mSetStateMachine == nullptr)
    mSetStateMachine = bridge_->FindMethod(k, "System.Runtime.CompilerServices.IAsyncStateMachine.SetStateMachine", 1, true);
}

void Adaptor::IAsyncStateMachineAdaptor::MoveNext() {
  if (mMoveNext) bridge_->Invoke(mMoveNext, instance.Get(), nullptr);
}

void Adaptor::IAsyncStateMachineAdaptor::SetStateMachine(MonoObject* stateMachine) {
  if (!mSetStateMachine) return;
  void* args[] = {stateMachine};
  bridge_->Invoke(mSetStateMachine, instance.Get(), args);
}

std::string Adaptor::IAsyncStateMachineAdaptor::ToString() { return Vestra::Core::ScriptObjectText(*bridge_, instance.Get()); }

// ---- the main thread's context and its pump ----

namespace {

struct Pump {
  std::atomic<bool> pending{false};
  std::weak_ptr<ScriptDomain> domain;
  MonoMethod* drain = nullptr;
  platform::engine::RoutineHandle routine;
};

struct Pumps {
  std::mutex lock;  // posts come from any thread
  std::unordered_map<MonoDomain*, std::shared_ptr<Pump>> byDomain;
  std::thread::id mainThread;
};
Pumps& pumps() {
  static auto* p = new Pumps;  // never destroyed: threads may post until exit
  return *p;
}

platform::engine::Routine Drain(std::shared_ptr<Pump> pump) {
  for (;;) {
    platform::engine::WaitUntil posted{[pump] { return pump->pending.load(); }};  // a named local: see Run
    co_await posted;
    std::shared_ptr<ScriptDomain> domain = pump->domain.lock();
    if (!domain) co_return;
    pump->pending = false;
    platform::script::ScriptMethod(pump->drain, domain).InvokeRaw(nullptr, nullptr);
    co_await platform::engine::NextFrame{};  // what the callbacks posted runs in the next frame
  }
}

void Start(const std::shared_ptr<Pump>& pump) {
  if (!pump->routine.IsDone()) return;
  pump->routine = platform::engine::StartRoutine(Drain(pump));
}

}  // namespace

void Adaptor::InstallMainThreadContext(const std::shared_ptr<ScriptDomain>& domain) {
  auto context = domain->FindType("Vestra.Engine.MainThreadContext");
  if (!context) return;  // a domain without the managed API has no async scripts to serve
  Pumps& p = pumps();
  std::shared_ptr<Pump> pump;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    p.mainThread = std::this_thread::get_id();
    std::erase_if(p.byDomain, [](const auto& entry) { return entry.second->domain.expired(); });
    auto& slot = p.byDomain[domain->Handle()];
    if (!slot || slot->domain.lock() != domain) {
      slot = std::make_shared<Pump>();
      slot->domain = domain;
      slot->drain = context->Method("Drain", 0)->Handle();
      domain->MakeCurrent();
      context->Method("Install", 0)->Invoke(nullptr);
    }
    pump = slot;
  }
  Start(pump);
}

void Adaptor::EnsurePump(MonoDomain* domain) {
  Pumps& p = pumps();
  std::shared_ptr<Pump> pump;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    auto it = p.byDomain.find(domain);
    if (it == p.byDomain.end()) return;
    pump = it->second;
  }
  Start(pump);
}

void Adaptor::RequestDrain() {
  MonoDomain* domain = mono_domain_get();
  Pumps& p = pumps();
  bool onMain;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    auto it = p.byDomain.find(domain);
    if (it == p.byDomain.end()) return;
    it->second->pending = true;
    onMain = std::this_thread::get_id() == p.mainThread;
  }
  if (onMain) EnsurePump(domain);  // it may have been stopped (Engine::Reset)
}
