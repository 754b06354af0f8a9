// The engine's events: the tree's callback list (platform/callbacks/CallbackList.h) under the
// engine's names.
//
//   auto id = SceneManager::sceneLoaded.Add([](Scene* s, LoadSceneMode) { ... });
//   SceneManager::sceneLoaded.Remove(id);
//   auto sub = SceneManager::sceneLoaded.Subscribe(...);   // removed when `sub` goes away
//
// Invoke calls the handlers present when it starts, in the order they were added; one added
// meanwhile waits for the next Invoke, and one whose Subscription went meanwhile is skipped. An
// exception from a handler is logged (Console::LogException, through the list's failure hook)
// and the others still run. Main thread only, except where an event says otherwise.
#pragma once

#include "vestra/platform/callbacks/CallbackList.h"

namespace platform::engine {

template <class... Args>
using Event = callbacks::CallbackList<void(Args...)>;

using callbacks::Subscription;

}  // namespace platform::engine
