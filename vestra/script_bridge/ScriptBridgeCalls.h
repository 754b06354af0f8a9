// The internal calls of the managed classes the script bridge serves: routines of script
// behaviours (Behaviour.StartRoutine, Routine), the main thread's synchronization context, the
// native operations of Quaternion (ValueBinding) and the placement of scene objects (through the
// value-type binders). Bound once per process by the start-up list (launcher/InternalCalls.h).
#pragma once

namespace Vestra::Core {

void RegisterScriptBridgeCalls();

}  // namespace Vestra::Core
