// The internal calls of the managed classes the class binding layer serves: the hot component
// lookups (Vestra.Core.Tools) and the component queries of scene objects that reach script
// behaviours (SceneObject.AddComponent / GetComponent / GetComponents). Bound once per process
// by the start-up list (launcher/InternalCalls.h).
#pragma once

namespace Vestra::Core {

void RegisterBindingCalls();

}  // namespace Vestra::Core
