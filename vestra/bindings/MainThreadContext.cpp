// The extern of managed/MainThreadContext.cs: the main thread's synchronization context asks for
// its queue to be drained (by the pump of asynchronous state machines).
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"
#include "vestra/script_bridge/AsyncStateMachineAdaptor.h"

namespace Vestra::Bindings::internal {
namespace {

void RequestDrain() { ::IAsyncStateMachineClassInheritanceAdaptor::RequestDrain(); }

}  // namespace

void BindMainThreadContext(Binder& bind) { bind("Vestra.Engine.MainThreadContext::RequestDrain", &RequestDrain); }

}  // namespace Vestra::Bindings::internal
