// LoadResult: the awaitable result of an asynchronous load through AssetMgr.
//
//   auto result = AssetMgr::LoadAsync("Title.png", Texture2DType());
//   result.OnCompleted([](platform::engine::Object* texture) { ... });   // or, in a routine:
//   co_await result;
//   Use(result.value());
//
// A result completes once, on the main thread, with the object (or nullptr when the load
// failed). Copies share one state. OnCompleted on a completed result calls back at once. The
// value is held by a weak handle: value() is nullptr once the object has been destroyed.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "vestra/platform/engine/Object.h"

namespace Vestra::Core {

template <class T>
class LoadResult {
 public:
  using Callback = std::function<void(T*)>;

  LoadResult() : _state(std::make_shared<State>()) {}

  bool IsDone() const { return _state->done; }
  bool isDone() const { return _state->done; }
  T* value() const { return _state->value.Get(); }

  void OnCompleted(Callback callback) {
    if (!callback) return;
    if (_state->done) {
      callback(value());
    } else {
      _state->callbacks.push_back(std::move(callback));
    }
  }

  // Completes the result (once; later calls are ignored) and runs the callbacks in order.
  void Complete(T* value) {
    if (_state->done) return;
    _state->done = true;
    _state->value = platform::engine::Ref<T>(value);
    auto callbacks = std::move(_state->callbacks);
    _state->callbacks.clear();
    for (auto& callback : callbacks) callback(value);
  }

 private:
  struct State {
    bool done = false;
    platform::engine::Ref<T> value;
    std::vector<Callback> callbacks;
  };
  std::shared_ptr<State> _state;
};

}  // namespace Vestra::Core
