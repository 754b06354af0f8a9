// What RegisterCrossBindingAdaptorHelper and RegisterValueTypeBinderHelper register.
//
// The program's cross-binding adaptor classes, in their fixed order: RoutineAdapter,
// ExceptionAdapter, IAsyncStateMachineClassInheritanceAdaptor, BehaviourAdapter; adaptors that
// other parts of the program bring (a serializer's, samples') are added to the list at start-up
// and come after them. Each registration makes new adaptor objects (stateless descriptors) for
// the domain; then the main thread's synchronization context is installed in it.
//
// The value-type binders, in order: Vestra.Engine.Vector3 with Vector3Binder, Vestra.Engine.
// Quaternion with QuaternionBinder, Vestra.Engine.Vector2 with Vector2Binder.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "vestra/platform/script/CrossBindingAdaptor.h"
#include "vestra/platform/script/ScriptDomain.h"

namespace Vestra::Helper {

using AdaptorFactory = std::function<std::shared_ptr<platform::script::CrossBindingAdaptor>()>;
// The program's adaptor classes, in order (a factory giving null is skipped).
std::vector<AdaptorFactory>& ProgramAdaptorTypes();

void RegisterProgramAdaptors(const std::shared_ptr<platform::script::ScriptDomain>& appdomain);
void RegisterVectorBinders(const std::shared_ptr<platform::script::ScriptDomain>& appdomain);

}  // namespace Vestra::Helper
