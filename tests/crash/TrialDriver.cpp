// A start's recovery of the trial state (Trial::Recover: a rollback, or the kept version put back)
// or a commit (Trial::Commit), or the removal of the files only a replaced list names
// (Trial::RemoveSuperseded), alone, so a test can kill it at any moment:
//
//   crash_trial_driver DLC_DIR recover|commit|clean MAX_STARTS KILL_AFTER_US
//
// With KILL_AFTER_US > 0 a thread sends SIGKILL to the process that many microseconds after the
// step began. Without a kill it prints "<action> <microseconds> <rolled back: 0 or 1>" and exits 0.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "vestra/platform/engine/Console.h"
#include "vestra/update/Trial.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: crash_trial_driver DLC_DIR recover|commit|clean MAX_STARTS KILL_AFTER_US\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/", action = argv[2];
  Tessel::Trial::maxAttempts = std::atoi(argv[3]);
  const long killAfter = std::strtol(argv[4], nullptr, 10);
  platform::engine::Console::SetEcho(false);
  if (killAfter > 0) {
    std::thread([killAfter] {
      std::this_thread::sleep_for(std::chrono::microseconds(killAfter));
      ::kill(::getpid(), SIGKILL);
    }).detach();
  }
  const auto start = std::chrono::steady_clock::now();
  bool rolledBack = false;
  if (action == "recover") rolledBack = Tessel::Trial::Recover(dir).has_value();
  else if (action == "commit") Tessel::Trial::Commit(dir);
  else if (action == "clean") Tessel::Trial::RemoveSuperseded(dir);
  else return 2;
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::printf("%s %lld %d\n", action.c_str(), static_cast<long long>(took.count()), rolledBack ? 1 : 0);
  return 0;
}
