// Destroying engine objects.
//
// Destroy(object) marks nothing at once: the object is destroyed at the end of the current frame
// (after the routine step), or `delay` seconds of game time later. DestroyImmediate destroys at
// once. Destroying a scene object destroys its components and its whole subtree.
//
// What destruction does, in order: OnDisable for every live behaviour of the subtree (parents
// first), routines of those behaviours stopped, OnDestroy for every behaviour whose OnCreate ran,
// then the objects are detached and dead (IsAlive() false, every Ref<T> false). Memory is
// released at the end of the frame (or by Engine::Reset), so code that still holds a raw pointer
// during the frame never touches freed memory. Destroying a dead object, or nullptr, does nothing.
// Main thread only.
#pragma once

namespace platform::engine {

class Object;

void Destroy(Object* object, double delay = 0.0);
void DestroyImmediate(Object* object);

}  // namespace platform::engine
