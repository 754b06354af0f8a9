/*
 * Drives the world frame by frame and holds the loops that pace those frames. Frame turns a clock
 * reading into a capped, scaled delta, then runs its steps in a fixed order and frees dead objects
 * last. The run loops all go through Frame, either advancing a ManualClock or sleeping on a real
 * one. State lives in the one World, whose depth count makes Frame and Reset refuse to run inside
 * a callback.
 */
#include "vestra/platform/engine/Engine.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "vestra/platform/engine/internal/Lifecycle.h"
#include "vestra/platform/engine/Time.h"
#include "vestra/platform/threads/Wakeup.h"

namespace platform::engine {

using detail::DispatchScope;
using detail::Lifecycle;
using detail::World;
using detail::world;

void Engine::Frame() {
  World& w = world();
  if (w.depth > 0) {
    Console::LogError("Engine::Frame: called from inside an engine callback; frames do not nest, ignored");
    return;
  }
  DispatchScope scope;
  double now = w.clock->Now();
  // A clock that went backwards gives 0, and a stall is cut short: with maxDelta at 1/3, a 2 s
  // pause counts as 1/3 s, so at scale 1 about 17 fixed steps of 0.02 follow instead of 100.
  double real = std::clamp(now - w.lastReal, 0.0, w.maxDelta);
  w.lastReal = now;
  w.unscaledDelta = real;
  w.deltaTime = real * w.timeScale;
  ++w.frameCount;

  Lifecycle::RunStarts();

  // Fixed steps from the accumulator of game time.
  w.accumulator += w.deltaTime;
  if (w.fixedDelta > 0) {
    // The remainder carries over: 0.05 in the accumulator with steps of 0.02 runs two and keeps
    // 0.01. The margin lets a step run that rounding left a hair short, instead of delaying it a
    // frame.
    while (w.accumulator + 1e-9 >= w.fixedDelta) {
      w.accumulator -= w.fixedDelta;
      w.fixedTime += w.fixedDelta;
      w.inFixed = true;
      Lifecycle::Dispatch<detail::kFixed>();
      w.inFixed = false;
      Lifecycle::RunStarts();
    }
  }
  // Moved only now, so during the fixed steps w.time still holds the previous frame's value.
  w.time += w.deltaTime;

  Lifecycle::RunStarts();
  Lifecycle::Dispatch<detail::kUpdate>();
  Lifecycle::Dispatch<detail::kLate>();
  Lifecycle::AdvanceLoads();
  Lifecycle::RunInvocations();
  Lifecycle::RoutineStep();
  Lifecycle::RunDeferredDestroys();
  // Dead objects' memory goes at the end of the frame: until then a raw pointer to one is still
  // safe to ask IsAlive().
  if (!w.graveyard.empty()) Lifecycle::FreeGraveyard();
}

void Engine::RunFrames(int64_t n, double dt) {
  ManualClock* clock = manualClock();
  if (!clock) throw std::logic_error("Engine::RunFrames needs a ManualClock (Engine::SetClock)");
  for (int64_t i = 0; i < n; ++i) {
    // Advanced before the frame, so the first frame already sees a delta of dt.
    clock->Advance(dt);
    Frame();
  }
}

void Engine::RunRealTime(double seconds, double framesPerSecond) {
  World& w = world();
  const double frame = framesPerSecond > 0 ? 1.0 / framesPerSecond : 0.0;
  const double start = w.clock->Now();
  while (w.running && w.clock->Now() - start < seconds) {
    double begin = w.clock->Now();
    Frame();
    // The frame's own cost is deducted: at 60 frames per second, 10 ms of work leaves about 6.7 ms
    // to sleep. An overrun goes negative and skips the sleep.
    double left = frame - (w.clock->Now() - begin);
    if (left > 0 && !manualClock()) std::this_thread::sleep_for(std::chrono::duration<double>(left));
    if (auto* m = manualClock()) m->Advance(frame > 0 ? frame : 1.0 / 60.0);  // time must move on
  }
}

bool Engine::RunUntil(const std::function<bool()>& done, double timeoutSeconds, double framesPerSecond) {
  World& w = world();
  const double start = w.clock->Now();
  const double frame = framesPerSecond > 0 ? 1.0 / framesPerSecond : 0.0;
  for (;;) {
    if (ManualClock* m = manualClock()) m->Advance(frame > 0 ? frame : 1.0 / 60.0);
    double begin = w.clock->Now();
    Frame();
    // Tested before the timeout, so success in the last frame still counts. At least one frame
    // runs even with a timeout of 0, and an empty done simply runs until the timeout or Quit.
    if (done && done()) return true;
    if (!w.running || w.clock->Now() - start >= timeoutSeconds) return false;
    double left = frame - (w.clock->Now() - begin);
    if (left > 0 && !manualClock()) std::this_thread::sleep_for(std::chrono::duration<double>(left));
  }
}

bool Engine::WaitForNextFrame(double frameBegin, double framesPerSecond) {
  World& w = world();
  if (manualClock()) return platform::threads::Wakeup::Main().Take();
  const double left = framesPerSecond > 0 ? frameBegin + 1.0 / framesPerSecond - w.clock->Now() : 0.0;
  if (left <= 0) return platform::threads::Wakeup::Main().Take();
  // The remaining time is re-expressed on steady_clock because frameBegin is in the engine clock's
  // own time, whose zero may differ.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(left));
  return platform::threads::Wakeup::Main().WaitUntil(deadline);
}

void Engine::Wake() { platform::threads::Wakeup::Main().Notify(); }

void Engine::Reset() {
  World& w = world();
  if (w.depth > 0) {
    Console::LogError("Engine::Reset: called from inside an engine callback; ignored (reset between frames)");
    return;
  }
  Lifecycle::FreeEverything();
  w.clock = std::make_shared<ManualClock>(0.0);
  w.startReal = w.lastReal = 0;
  w.time = w.deltaTime = w.unscaledDelta = w.fixedTime = w.accumulator = w.sceneLoadTime = 0;
  w.fixedDelta = 0.02;
  w.maxDelta = 1.0 / 3.0;
  w.timeScale = 1;
  w.frameCount = 0;
  w.inFixed = false;
  w.running = true;
  w.focused = true;
  w.paused = false;
  w.survivors = Lifecycle::NewScene("SurviveSceneLoads");
  Lifecycle::SetSurvivors(w.survivors);
  Lifecycle::SetLoaded(w.survivors, true);
  Scene* first = Lifecycle::NewScene("Untitled");
  Lifecycle::SetLoaded(first, true);
  // Only this scene joins w.loaded. The survivors scene is reached through w.survivors, which is
  // why the world-wide lookups append it themselves.
  w.loaded.push_back(first);
  w.active = first;
}

void Engine::SetClock(std::shared_ptr<Clock> clock) {
  if (!clock) return;
  World& w = world();
  // Keep real time continuous: rebase so that realtimeSinceStartup and frame deltas carry on.
  double since = Time::realtimeSinceStartup();
  double sinceFrame = w.clock ? w.clock->Now() - w.lastReal : 0.0;
  w.clock = std::move(clock);
  double now = w.clock->Now();
  // With 12 s since startup, 0.01 s since the last frame and a new clock reading 1000, startReal
  // becomes 988 and lastReal 999.99.
  w.startReal = now - since;
  w.lastReal = now - sinceFrame;
}

Clock& Engine::clock() {
  return *world().clock;
}

ManualClock* Engine::manualClock() {
  return dynamic_cast<ManualClock*>(world().clock.get());
}

bool Engine::IsRunning() {
  return world().running;
}

void Engine::SetFocus(bool hasFocus) {
  if (world().focused == hasFocus) return;
  // Stored before the callbacks, so hasFocus() inside OnFocus gives the new state.
  world().focused = hasFocus;
  Lifecycle::Notify([hasFocus](Behaviour* b) { b->OnFocus(hasFocus); });
}

void Engine::SetPaused(bool paused) {
  if (world().paused == paused) return;
  world().paused = paused;
  Lifecycle::Notify([paused](Behaviour* b) { b->OnPause(paused); });
}

bool Engine::hasFocus() { return world().focused; }
bool Engine::isPaused() { return world().paused; }

void Engine::Quit() {
  if (!world().running) return;
  Lifecycle::Notify([](Behaviour* b) { b->OnQuit(); });
  // Cleared after OnQuit has gone out. A frame in progress still finishes; the run loops stop at
  // their next check.
  world().running = false;
}

namespace detail {

void Lifecycle::FreeEverything() {
  World& w = world();
  // Keeps Frame and Reset from running if a destructor calls them.
  ++w.depth;
  for (auto& r : w.routines) r->stopped = true;  // handles kept elsewhere read done
  w.routines.clear();  // frames destroyed; their locals may hold Refs, nothing more
  w.loads.clear();
  w.unloads.clear();
  w.deferred.clear();
  w.invocations.clear();
  w.pendingStart.clear();
  for (auto& list : w.lists) list = CallbackList{};
  std::vector<Object*> all;
  // Pointers are gathered before anything is deleted, as walking the tree during deletion would
  // read freed objects. Children come before their parent.
  std::function<void(SceneObject*)> collect = [&](SceneObject* o) {
    for (SceneObject* c : o->children_) collect(c);
    for (Component* c : o->components_) all.push_back(c);
    all.push_back(o);
  };
  for (auto& s : w.scenes)
    for (SceneObject* root : s->roots_) collect(root);
  // Every anchor here is emptied before the first delete, so a destructor that looks up another
  // object through its anchor gets null, not freed memory.
  for (Object* o : all) o->anchor_->object = nullptr;
  // An object must be in just one of the scene trees, freeObjects and graveyard, or it would be
  // deleted twice.
  for (Object* o : w.freeObjects) {
    o->anchor_->object = nullptr;
    all.push_back(o);
  }
  w.freeObjects.clear();
  for (Object* o : w.graveyard) all.push_back(o);
  w.graveyard.clear();
  for (Object* o : all) delete o;
  w.scenes.clear();
  w.loaded.clear();
  w.active = w.survivors = w.building = nullptr;
  --w.depth;
}

}  // namespace detail
}  // namespace platform::engine
