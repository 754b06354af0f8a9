// The externs of managed/Routines.cs: Vestra.Engine.AsyncOperation, what script routines yield to
// wait for a native operation.
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"

namespace Vestra::Bindings::internal {
namespace {

using Core::ManagedApi;

MonoBoolean AsyncOperationIsDone(std::int64_t id) { return ManagedApi::AsyncOperationDone(id); }

}  // namespace

void BindRoutines(Binder& bind) {
  bind("Vestra.Engine.AsyncOperation::IsDoneNative", &AsyncOperationIsDone);
}

}  // namespace Vestra::Bindings::internal
