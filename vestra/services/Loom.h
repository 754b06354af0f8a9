// The main-thread dispatcher: code on any thread hands work to the engine's main thread, now
// or after a delay in game time; the main thread starts work on worker threads, with a cap on
// how many run at once.
//
//   Loom::Init();                                    // once, on the main thread
//   Loom::RunAsync([] {                              // on a worker
//     auto level = LoadLevelFile();
//     Loom::QueueOnMainThread([level] { Show(level); });          // back on the main thread
//   });
//   Loom::QueueOnMainThread([] { Blink(); }, 0.5f);  // half a second of game time from now
//   Loom::QueueOnMainThread([](ObjectRef p) { Use(p); }, item);   // item captured now
//
// The dispatcher is a behaviour on its own scene object "Loom" that survives scene loads; it
// drains its queues once per frame (services/MainThreadQueue.h has the order): the actions
// queued so far in queuing order, then the delayed ones now due, in the reverse order of their
// queuing. Work queued during a drain runs at the next frame. A failing action is logged with
// Log::PrintError and skipped; the drain goes on.
//
// RunAsync waits (sleeping 1 ms per check) while `numThreads` >= `maxThreads`, then runs the
// action on a worker. The cap is soft: callers racing past the check may exceed it briefly. A
// worker action that throws is logged with Log::PrintError, and its slot is given back in
// every case.
//
// Threads: Init, Current and the drain are main-thread only; the queuing forms and RunAsync
// work from any thread. A delayed form called on the main thread reads the game clock there;
// on another thread it uses the game clock of the latest drain.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Object.h"
#include "vestra/services/IObject.h"
#include "vestra/services/MainThreadQueue.h"

namespace Vestra::Core {

class Loom : public platform::engine::Behaviour {
 public:
  using Action = std::function<void()>;

  // Cap on worker actions in flight: 6 until Init sets it to the processor count.
  static inline std::atomic<int32_t> maxThreads{6};
  // Worker actions in flight.
  static inline std::atomic<int32_t> numThreads{0};

  // The live dispatcher made by the latest Init; nullptr before Init or once it was destroyed.
  static Loom* Current();

  // Sets maxThreads to the processor count, prints "Loom ProcessorCount, N" and creates the
  // dispatcher's scene object. A second Init makes a second dispatcher and makes it current;
  // the first keeps draining what was queued to it.
  static void Init();

  // Queues `action` for the next drain. Throws std::logic_error before Init.
  static void QueueOnMainThread(Action action);
  // With `time` > 0: runs once the game clock has advanced by `time` seconds; else as above.
  static void QueueOnMainThread(Action action, float time);
  // Calls action(p) on the main thread; `p` is copied now.
  template <class F, class P>
    requires std::invocable<F&, P&> && (!std::invocable<F&>)
  static void QueueOnMainThread(F action, P p) {
    QueueOnMainThread(Action([action = std::move(action), p = std::move(p)]() mutable { action(p); }));
  }
  template <class F, class P>
    requires std::invocable<F&, P&> && (!std::invocable<F&>)
  static void QueueOnMainThread(F action, P p, float time) {
    QueueOnMainThread(Action([action = std::move(action), p = std::move(p)]() mutable { action(p); }), time);
  }

  // Runs `a` on a worker thread once a slot is free (blocking the caller until then).
  static void RunAsync(Action a);
  // The worker body: calls `action`, logs what it throws, and frees the slot.
  static void RunAction(const Action& action);

  Loom();
  ~Loom() override;
  void OnUpdate() override;

  // This dispatcher's queues.
  MainThreadQueue& queues() { return *_queues; }

 private:
  static MainThreadQueue& CurrentQueues();
  static double DueTime(float time);

  std::shared_ptr<MainThreadQueue> _queues;

  static platform::engine::Ref<Loom> _current;
};

}  // namespace Vestra::Core
