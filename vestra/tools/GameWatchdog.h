// The player's guard over the game's scripts (play --scripts): every frame's script calls run
// under a ScriptWatchdog (platform/script), so a script that does not return cannot keep the
// player from ending. A call still running is interrupted when:
//   - Ctrl-C or SIGTERM came and the frame has not ended a quarter of a second later: 130,
//     "interrupted" (the frame would have taken the signal itself);
//   - --timeout has elapsed since the player started, and the call has run for a second: 7,
//     "timeout";
//   - the game's --game-seconds are over (in real time since the game scene's first frame), and
//     the call has run for --stuck-after seconds (10 by default): 7, "timeout". The game's length
//     is game time, which a call that blocks its frame does not spend, so a slow call on a busy
//     machine (a first call compiled, a large scene loaded) must not count as stuck.
// The run then ends as the reason says, with a line naming the script method that ran too long
// ("the script method HotUpdateScripts.Spinner.OnUpdate did not return within --timeout (5 s);
// it was interrupted after 3.0 s"). A call that keeps running even so (an endless finally block,
// which the runtime does not interrupt, or under the interpreter a loop whose branch goes to
// itself, which it cannot stop) ends the process three seconds later with the same code and a
// line that says so.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "vestra/platform/script/ScriptWatchdog.h"

namespace vestra::tools {

class GameWatchdog {
 public:
  using Clock = std::chrono::steady_clock;
  // On the main thread, with the script runtime started. `json`: the end of a stuck run is told as
  // the result event on standard output, otherwise as a line on standard error.
  GameWatchdog(double timeoutSeconds, double gameSeconds, double stuckSeconds, bool json, Clock::time_point start);

  // The game scene's frames begin: its --game-seconds count from now. `files`, `of`, `bytes`: what
  // the update pass fetched, for the result event of a run that ends stuck.
  void StartGame(int files, int of, std::int64_t bytes);
  // Runs `frame` (one frame's work) under the watchdog; an interruption quits the engine.
  void Run(const std::function<void()>& frame);

  bool Fired() const { return fired_.has_value(); }
  // After Fired: the run's exit code, result and closing line.
  int Status() const;
  std::string Result() const;
  std::string Why() const;

 private:
  enum Reason { kInterrupted = 1, kTimeout, kGameOver };
  int Verdict(Clock::duration running);
  std::string Limit(int reason) const;
  [[noreturn]] void EndStuck(const platform::script::ScriptWatchdog::Interruption& hit);

  double timeout_, gameSeconds_, stuckSeconds_;
  bool json_;
  Clock::time_point start_;
  std::atomic<std::int64_t> gameEnd_{0};      // steady-clock ticks; 0 before the game
  int files_ = 0, of_ = 0;                     // set before gameEnd_, read after it
  std::int64_t bytes_ = 0;
  std::int64_t signalSeen_ = 0;                // the watchdog's thread only
  std::optional<platform::script::ScriptWatchdog::Interruption> fired_;
  platform::script::ScriptWatchdog watchdog_;  // last: its thread asks the members above
};

}  // namespace vestra::tools
