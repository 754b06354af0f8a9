// The externs of managed/Services.cs: Vestra.Core.Loom (the dispatcher) and Vestra.Core.GameStats.
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"
#include "vestra/platform/script/DelegateRegistry.h"
#include "vestra/script_bridge/ScriptValues.h"
#include "vestra/services/GameStats.h"
#include "vestra/services/Loom.h"

namespace Vestra::Bindings::internal {
namespace {

using Core::GameStats;
using Core::Loom;
using Core::ObjectRef;
using platform::script::MakeCallable;
using platform::script::ScriptDomain;

// Gives scripts the main-thread dispatcher and the frame statistics. The Loom calls turn a managed
// delegate into a native callable made in the caller's domain and hand it over; a null action or a
// native failure reaches the script as an InvalidOperationException. The statistics calls read and
// write GameStats directly, which holds the state for native code and scripts alike.
void Queue(MonoObject* action, float time) {
  Guarded([&] {
    auto call = MakeCallable<void()>(CallerDomain(), action);
    if (!call) throw std::invalid_argument("Loom.QueueOnMainThread: the action is null");
    Loom::QueueOnMainThread(Loom::Action(std::move(call)), time);
  });
}
void QueueWith(MonoObject* action, MonoObject* p, float time) {
  Guarded([&] {
    ScriptDomain& domain = CallerDomain();
    auto call = MakeCallable<void(ObjectRef)>(domain, action);
    // Testing here raises the error in the script that queued the action, rather than later when
    // Loom would run it.
    if (!call) throw std::invalid_argument("Loom.QueueOnMainThread: the action is null");
    // The argument is converted at queueing time, while the caller's domain is at hand; the
    // callable receives the finished ObjectRef when it runs.
    Loom::QueueOnMainThread(std::move(call), Helper::detail::ObjectFromScript(domain, p), time);
  });
}
void Run(MonoObject* action) {
  Guarded([&] {
    auto call = MakeCallable<void()>(CallerDomain(), action);
    if (!call) throw std::invalid_argument("Loom.RunAsync: the action is null");
    Loom::RunAsync(Loom::Action(std::move(call)));
  });
}

float GetFPS() { return GameStats::FPS(); }
std::int64_t GetTotalFrames() { return GameStats::TotalFrames(); }
MonoBoolean GetDebug() { return GameStats::Debug; }
void SetDebug(MonoBoolean value) { GameStats::Debug = value != 0; }
void InitializeStats() { Guarded([] { GameStats::Initialize(); }); }

}  // namespace

void BindServices(Binder& bind) {
  bind("Vestra.Core.Loom::Queue", &Queue);
  bind("Vestra.Core.Loom::QueueWith", &QueueWith);
  bind("Vestra.Core.Loom::Run", &Run);
  bind("Vestra.Core.GameStats::GetFPS", &GetFPS);
  bind("Vestra.Core.GameStats::GetTotalFrames", &GetTotalFrames);
  bind("Vestra.Core.GameStats::GetDebug", &GetDebug);
  bind("Vestra.Core.GameStats::SetDebug", &SetDebug);
  bind("Vestra.Core.GameStats::InitializeNative", &InitializeStats);
}

}  // namespace Vestra::Bindings::internal
