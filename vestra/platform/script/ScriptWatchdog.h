// A watchdog over the main thread's script calls: a call that does not return when its owner
// says it must end is interrupted, so no script can wedge the thread that runs the game.
//
//   ScriptWatchdog watchdog(
//       [&](ScriptWatchdog::Clock::duration running) { return running > limit ? kTooLong : 0; },
//       [&](const ScriptWatchdog::Interruption& hit) { /* still stuck: say so, end the process */ });
//   watchdog.Enter();
//   Engine::Frame();                                  // the script calls of one frame
//   if (auto hit = watchdog.Leave()) Report(hit->reason, hit->method);
//
// While the main thread is between Enter and Leave, a thread of the watchdog asks the verdict
// every poll interval, with how long the stretch has run. A non-zero verdict (the owner's reason)
// interrupts the main thread's managed code: the runtime raises a
// System.Threading.ThreadAbortException in it (both execution engines deliver it, in a loop that
// calls nothing too, with the exception below), which unwinds the script calls; catch and finally blocks of the scripts
// run on the way, and the abort is raised again at the end of each catch. The verdict runs on
// the watchdog's thread: it may read only what is safe to read from there (atomics, clocks).
//
// Leave, on the main thread, says whether the stretch was interrupted, why, how long it had run
// and which script method was running (from the abort's stack trace), and clears the abort, so
// the main thread can call scripts again (destruction callbacks on the way out).
//
// A new interruption is asked for only once the previous one was thrown and reset (the runtime
// drops an abort asked for while one is still requested), and Leave clears an abort that was
// only marked (one that reached the thread in the runtime's own code), which would otherwise make
// the runtime refuse the next one.
//
// A script that keeps running after the interruption (an endless finally block, which the
// runtime does not interrupt; under the interpreter a loop whose branch goes to itself) cannot be
// stopped by the runtime: when the main thread has not reached Leave within the grace period,
// `stuck` runs on the watchdog's thread with what is known; it is expected to end the process.
// Under the interpreter a finally block that loops at its first instruction fails an assertion
// of the runtime before any interruption; the watchdog (it installs the runtime's log handler)
// holds the main thread there when it is within a stretch, so that call too ends through `stuck`
// instead of the runtime's crash report.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace platform::script {

class ScriptWatchdog {
 public:
  using Clock = std::chrono::steady_clock;
  // 0: let the stretch run on; any other value: interrupt it, for that reason.
  using Verdict = std::function<int(Clock::duration running)>;

  struct Interruption {
    int reason = 0;
    Clock::duration ran{};  // from Enter to the interruption
    // The innermost script method of the abort's stack trace, "Namespace.Class.Method"; empty
    // when the trace names none (the stretch was in native code, or had returned just then).
    std::string method;
  };
  using Stuck = std::function<void(const Interruption&)>;

  // Watches the calling thread, which must be attached to the script runtime (the one that
  // initialised it is).
  ScriptWatchdog(Verdict verdict, Stuck stuck, Clock::duration grace = std::chrono::seconds(3),
                 Clock::duration poll = std::chrono::milliseconds(20));
  ~ScriptWatchdog();
  ScriptWatchdog(const ScriptWatchdog&) = delete;
  ScriptWatchdog& operator=(const ScriptWatchdog&) = delete;

  // The main thread starts a stretch of script calls.
  void Enter();
  // The main thread is back from the stretch: the interruption, if there was one.
  std::optional<Interruption> Leave();

 private:
  void Watch();

  Verdict verdict_;
  Stuck stuck_;
  Clock::duration grace_, poll_;
  std::uint32_t mainThread_;  // a strong handle of the runtime's thread object of the main thread

  std::mutex lock_;
  std::condition_variable wake_;
  bool inside_ = false, quit_ = false;
  std::uint64_t stretch_ = 0;  // counts Enter calls
  Clock::time_point entered_{};
  std::optional<Interruption> fired_;  // set by the watchdog, taken by Leave
  bool aborting_ = false;              // the runtime is being asked to abort the main thread
  std::thread thread_;
  std::thread stopper_;  // asks the runtime to abort the main thread
};

}  // namespace platform::script
