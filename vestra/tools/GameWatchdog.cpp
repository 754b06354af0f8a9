/*
 * Runs a frame's work between Enter and Leave of a ScriptWatchdog and supplies the two callbacks
 * it is built with: Verdict judges the call that is running, EndStuck ends the process when
 * interrupting that call did not help. The game's time limit counts only after StartGame, since
 * gameEnd_ stays 0 until then. The first interruption Run collects is kept in fired_, and Status,
 * Result and Why derive the end of the run from it.
 */
#include "vestra/tools/GameWatchdog.h"

#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/ui/TerminalRenderer.h"
#include "vestra/tools/ExitCodes.h"

namespace vestra::tools {
namespace {

constexpr auto kRanTooLong = std::chrono::seconds(1);          // a call this long when a limit came is stuck
constexpr auto kSignalTaken = std::chrono::milliseconds(250);  // a frame takes Ctrl-C itself within this

double Seconds(GameWatchdog::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

GameWatchdog::GameWatchdog(double timeoutSeconds, double gameSeconds, bool json, Clock::time_point start)
    : timeout_(timeoutSeconds), gameSeconds_(gameSeconds), json_(json), start_(start),
      watchdog_([this](Clock::duration running) { return Verdict(running); },
                [this](const platform::script::ScriptWatchdog::Interruption& hit) { EndStuck(hit); }) {}

void GameWatchdog::StartGame(int files, int of, std::int64_t bytes) {
  files_ = files;
  of_ = of;
  bytes_ = bytes;
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(gameSeconds_));
  // Stored after the counts: the atomic store orders them, so a thread that reads a nonzero
  // gameEnd_ also sees files_, of_ and bytes_.
  gameEnd_ = end.time_since_epoch().count();
}

void GameWatchdog::Run(const std::function<void()>& frame) {
  watchdog_.Enter();
  frame();
  // The first interruption stays: a later frame that is interrupted before the engine stops must
  // not change the reported reason.
  if (auto hit = watchdog_.Leave(); hit && !fired_) {
    fired_ = std::move(hit);
    platform::engine::Engine::Quit();
  }
}

int GameWatchdog::Verdict(Clock::duration running) {
  const auto now = Clock::now();
  const std::int64_t ticks = now.time_since_epoch().count();
  if (platform::ui::TerminalRenderer::InterruptPending()) {
    // The first check that sees the signal starts the quarter second. Checks at 0, 100 and 250 ms
    // give nothing, nothing, then kInterrupted, however short the call has been so far.
    if (signalSeen_ == 0) signalSeen_ = ticks;
    if (Clock::duration(ticks - signalSeen_) >= kSignalTaken) return kInterrupted;
  } else {
    // The signal was taken, so the next one gets its full quarter second again.
    signalSeen_ = 0;
  }
  // The time limits below wait until the call has run for a second: with --timeout 5, a call begun
  // at 4.5 s is stopped at about 5.5 s.
  if (running < kRanTooLong) return 0;
  // A timeout of 0 or less sets no limit. When the game's end has passed too, this test comes
  // first and names the timeout.
  if (timeout_ > 0 && Seconds(now - start_) >= timeout_) return kTimeout;
  const std::int64_t gameEnd = gameEnd_;
  if (gameEnd != 0 && ticks >= gameEnd) return kGameOver;
  return 0;
}

// Both time limits share one exit code. It is also the answer when nothing fired, so ask Fired
// first.
int GameWatchdog::Status() const { return fired_ && fired_->reason == kInterrupted ? kExitInterrupted : kExitTimeout; }

std::string GameWatchdog::Result() const { return Status() == kExitInterrupted ? "interrupted" : "timeout"; }

std::string GameWatchdog::Limit(int reason) const {
  switch (reason) {
    case kInterrupted: return "Ctrl-C or SIGTERM";
    case kTimeout: return fmt::format("--timeout ({:g} s)", timeout_);
    default: return fmt::format("the game's {:g} seconds (--game-seconds)", gameSeconds_);
  }
}

std::string GameWatchdog::Why() const {
  if (!fired_) return {};
  const std::string what = fired_->method.empty() ? "a script call" : "the script method " + fired_->method;
  const std::string ran = fmt::format("{:.1f} s", Seconds(fired_->ran));
  switch (fired_->reason) {
    case kInterrupted: return "interrupted while " + what + " was running (" + ran + " without returning); it was stopped";
    case kTimeout: return what + " did not return within " + Limit(kTimeout) + "; it was interrupted after " + ran;
    default: return what + " was still running when " + Limit(kGameOver) + " were over; it was interrupted after " + ran;
  }
}

void GameWatchdog::EndStuck(const platform::script::ScriptWatchdog::Interruption& hit) {
  // The main thread is still inside the script: only this thread can end the run.
  const int status = hit.reason == kInterrupted ? kExitInterrupted : kExitTimeout;
  const std::string why = "a script call kept running after it was interrupted for " + Limit(hit.reason) +
                          " (it had run " + fmt::format("{:.1f} s", Seconds(hit.ran)) +
                          "): the runtime cannot stop a script in a finally block, nor, under the interpreter, one in a loop "
                          "that calls nothing, so the player ends here";
  if (json_) {
    const nlohmann::json event = {{"event", "result"}, {"result", status == kExitInterrupted ? "interrupted" : "timeout"},
                                  {"exit", status}, {"files", files_}, {"of", of_}, {"bytes", bytes_},
                                  {"seconds", Seconds(Clock::now() - start_)}, {"message", why}};
    std::printf("%s\n", event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  } else {
    std::fflush(stdout);
    std::fprintf(stderr, "vestra play: %s\n", why.c_str());
  }
  // _exit neither flushes stdio nor runs static destructors, which could pull objects from under
  // the main thread; buffered output would be lost without these flushes.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace vestra::tools
