#include "vestra/services/Loom.h"

#include <chrono>
#include <mutex>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/engine/Time.h"
#include "vestra/services/Log.h"
#include "vestra/platform/threads/ThreadPool.h"
#include "vestra/services/TextOf.h"

namespace Vestra::Core {
namespace {

std::atomic<std::thread::id> mainThread{};

// The queues of the current dispatcher. Every producer keeps its own copy of the pointer and
// refreshes it only when Init has moved `generation` on, so queuing costs one uncontended
// atomic read on top of the queue's lock.
std::mutex currentLock;
std::shared_ptr<MainThreadQueue> currentQueues;
std::atomic<uint64_t> generation{0};
struct CachedQueues {
  uint64_t generation = 0;
  std::shared_ptr<MainThreadQueue> queues;
};
thread_local CachedQueues cached;
// The game clock at the latest drain, for delayed forms called off the main thread.
std::atomic<double> lastDrainTime{0.0};

}  // namespace

platform::engine::Ref<Loom> Loom::_current;

Loom::Loom() : _queues(std::make_shared<MainThreadQueue>()) {}

// What is queued to a dispatcher that is gone never runs: drop it, and whatever comes later.
Loom::~Loom() { _queues->Close(); }

Loom* Loom::Current() { return _current.Get(); }

void Loom::Init() {
  unsigned processors = std::thread::hardware_concurrency();
  maxThreads = processors > 0 ? int32_t(processors) : 1;
  Log::Print("Loom ProcessorCount, " + std::to_string(maxThreads.load()));

  mainThread = std::this_thread::get_id();
  lastDrainTime = platform::engine::Time::time();
  auto* holder = platform::engine::SceneObject::Create("Loom");
  Loom* loom = holder->AddComponent<Loom>();
  _current = loom;
  {
    std::lock_guard<std::mutex> hold(currentLock);
    currentQueues = loom->_queues;
    ++generation;
  }
  platform::engine::SurviveSceneLoads(holder);
}

MainThreadQueue& Loom::CurrentQueues() {
  if (cached.generation != generation.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> hold(currentLock);
    cached.queues = currentQueues;
    cached.generation = generation.load();
  }
  if (!cached.queues)
    throw std::logic_error(
        "Loom.QueueOnMainThread: the dispatcher is not initialized; call Loom::Init() on the main "
        "thread first");
  return *cached.queues;
}

double Loom::DueTime(float time) {
  double now = std::this_thread::get_id() == mainThread.load() ? platform::engine::Time::time()
                                                              : lastDrainTime.load();
  return now + double(time);
}

void Loom::QueueOnMainThread(Action action) { CurrentQueues().Queue(std::move(action)); }

void Loom::QueueOnMainThread(Action action, float time) {
  if (time > 0) {
    CurrentQueues().QueueAt(DueTime(time), std::move(action));
  } else {
    QueueOnMainThread(std::move(action));
  }
}

void Loom::RunAsync(Action a) {
  while (numThreads.load() >= maxThreads.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ++numThreads;
  try {
    platform::threads::ThreadPool::Shared().Post([a = std::move(a)] { RunAction(a); });
  } catch (...) {
    --numThreads;  // the worker never started: give the slot back
    throw;
  }
}

void Loom::RunAction(const Action& action) {
  struct FreeSlot {
    ~FreeSlot() { --numThreads; }
  } freeSlot;  // in every case, also when logging fails
  try {
    if (action) action();
  } catch (...) {
    Log::PrintError("Loom: a worker action failed: " + TextOfException(std::current_exception()));
  }
}

void Loom::OnUpdate() {
  double now = platform::engine::Time::time();
  lastDrainTime = now;
  _queues->Drain(now);
}

}  // namespace Vestra::Core
