// A game whose scripts misbehave cannot wedge the player, under either script engine: a call
// that never returns is interrupted at the game's end, at --timeout, or at Ctrl-C and SIGTERM,
// the run ends with the code those stand for and names the script method that ran too long; a
// call that cannot be interrupted (an endless finally block, under both engines) still ends the
// run; endless rings of
// small methods that are never called load and the game runs.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServer.h"

namespace {

namespace fs = std::filesystem;
using vestra::test::Quote;
using vestra::test::Shell;

// Builds one game whose scripts misbehave on request, serves it over HTTP, and runs the player
// against it as a child process, checking exit status and output text. Suite setup compiles, packs
// and serves the game once, and both tests share the result. Each run goes through Play, which
// selects the behaviour through environment variables, returns the command line and fills
// options_, so it has to be called before the process is started. The key below goes to both
// build-scripts and play, since the player loads scripts that were built under it.
const char* const kKey = "Hostile-Key-0123";

// GoogleTest constructs a new fixture object for each test, so options_ starts out fresh, while
// the static folder, server and run counter carry over from one test to the next.
class HostileGameTest : public ::testing::Test {
 protected:
  // Order matters here: the scene and the script source are written first, build-scripts adds its
  // result to the game folder, and pack then bundles that folder. The pack output lies under
  // site/hot/DLC because the server's root is site and Play asks for /hot/DLC/.
  static void SetUpTestSuite() {
    dir_ = new vestra::test::TempDir;
    const fs::path game = dir() / "game";
    vestra::test::WriteFile(game / "Assets/HotUpdateResources/Scene/Game.scene", vestra::test::ReadFile(VESTRA_HOSTILE_SCENE));
    vestra::test::WriteFile(dir() / "scripts/HostileGame.cs", vestra::test::ReadFile(VESTRA_HOSTILE_SOURCE));
    int status = -1;
    std::string text = Shell(std::string(VESTRA_EXECUTABLE) + " build-scripts " + Quote(dir() / "scripts") + " " + Quote(game) +
                                 " --key " + kKey + " 2>&1",
                             &status);
    ASSERT_EQ(status, 0) << text;
    text = Shell(std::string(VESTRA_EXECUTABLE) + " pack " + Quote(game) + " " + Quote(dir() / "site/hot/DLC/Linux") +
                     " --version 1 2>&1",
                 &status);
    ASSERT_EQ(status, 0) << text;
    server_ = new vestra::test::TestServer;
    server_->ServeDirectory(dir() / "site");
  }
  // The server goes first because it serves files from inside the temporary folder.
  static void TearDownTestSuite() {
    delete server_;
    delete dir_;
  }
  static fs::path dir() { return dir_->path(); }

  // The player's command for `mode` under `engine`, with its own data folder.
  std::vector<std::string> Play(const std::string& mode, const std::string& engine, const std::vector<std::string>& extra) {
    // The counter rises while this list is built, so no two runs share a data folder and none
    // starts with files an earlier run downloaded. The first call uses data0 and leaves runs_ at
    // 1.
    std::vector<std::string> argv = {VESTRA_EXECUTABLE, "play", "--platform", "LinuxPlayer", "--base-url",
                                     server_->Url("/hot/DLC/"), "--game-scene", "Game.scene", "--scripts", "--key", kKey,
                                     "--script-engine", engine, "--data", (dir() / ("data" + std::to_string(runs_++))).string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // Marker() is read after the increment above, so the first run has data0 but marker1. The
    // script and the test agree on the path because runs_ stays put until the next Play.
    options_.env = {"HOSTILE_MODE=" + mode, "HOSTILE_MARKER=" + Marker().string()};
    options_.errors = vestra::test::Errors::IntoOutput;
    options_.timeout = 120;  // a player that hangs fails the test instead of holding it
    // Clears any leftover, so a marker found later was written by this run. Removing a file that
    // does not exist is not an error.
    fs::remove(Marker());
    return argv;
  }
  // Names the marker of the latest Play call; another call to Play changes the answer.
  fs::path Marker() const { return dir() / ("marker" + std::to_string(runs_)); }

  vestra::test::RunOptions options_;
  static inline vestra::test::TempDir* dir_ = nullptr;
  static inline vestra::test::TestServer* server_ = nullptr;
  static inline int runs_ = 0;
};

// Runs six cases under two engines, twelve player runs, then two more with --json. Exit 7 is
// expected whenever a script call had to be cut short, whichever limit was reached, so the message
// text is what tells the limits apart.
TEST_F(HostileGameTest, ACallThatNeverReturnsEndsTheRunWithTheCodeOfWhatEndedIt) {
  // The options decide which limit is hit first. With --game-seconds 0.5 and --timeout 60 the
  // game's end comes first; with --game-seconds 600 and --timeout 8 it is the timeout. The loop
  // that calls nothing is the one case with a separate interpreter line: there the method is not
  // named and the call is reported as still running after the interrupt.
  const struct {
    const char* name;
    const char* mode;
    std::vector<std::string> options;
    int exit;
    std::string line;  // in the output
    std::string interpreterLine = "";  // instead, under the interpreter
  } cases[] = {
      {"rings of small methods, never called", "", {"--ui", "lines", "--game-seconds", "0.2", "--timeout", "60"}, 0,
       "[Vestra] RunGame: 7"},
      {"OnUpdate spins past the game's end", "spin", {"--ui", "lines", "--game-seconds", "0.5", "--stuck-after", "1", "--timeout", "60"}, 7,
       "vestra play: the script method HotUpdateScripts.Spinner.OnUpdate was still running when the game's 0.5 seconds "
       "(--game-seconds) were over; it was interrupted after "},
      {"OnUpdate spins past --timeout", "spin", {"--ui", "lines", "--game-seconds", "600", "--timeout", "8"}, 7,
       "vestra play: the script method HotUpdateScripts.Spinner.OnUpdate did not return within --timeout (8 s); it was "
       "interrupted after "},
      {"SetupGame spins past --timeout", "setup", {"--ui", "lines", "--game-seconds", "600", "--timeout", "8"}, 7,
       "vestra play: the script method HotUpdateScripts.Program.Wait did not return within --timeout (8 s); it was "
       "interrupted after "},
      {"OnUpdate never leaves a finally block", "finally", {"--ui", "lines", "--game-seconds", "0.5", "--stuck-after", "1", "--timeout", "60"}, 7,
       "vestra play: a script call kept running after it was interrupted for the game's 0.5 seconds (--game-seconds) (it "
       "had run "},
      {"OnUpdate spins in a loop that calls nothing", "empty", {"--ui", "lines", "--game-seconds", "0.5", "--stuck-after", "1", "--timeout", "60"},
       7,
       "vestra play: the script method HotUpdateScripts.Spinner.OnUpdate was still running when the game's 0.5 seconds "
       "(--game-seconds) were over; it was interrupted after ",
       "vestra play: a script call kept running after it was interrupted for the game's 0.5 seconds (--game-seconds) (it "
       "had run "},
  };
  for (const char* engine : {"jit", "interpreter"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " under the " + engine);
      auto argv = Play(c.mode, engine, c.options);
      const vestra::test::RunResult run = vestra::test::RunProcess(argv, options_);
      // A run stopped by the 120 second limit in options_ is a failure of its own, and the ASSERT
      // ends the whole test instead of going on to the remaining cases.
      ASSERT_TRUE(run.Exited() && !run.timedOut) << run.out;
      EXPECT_EQ(run.status, c.exit) << run.out;
      const std::string& line = std::string(engine) == "interpreter" && !c.interpreterLine.empty() ? c.interpreterLine : c.line;
      EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n--- output:\n" << run.out;
    }
  }
  // --json: the result event is the last line and says the same, also when the process ends stuck.
  const struct {
    const char* mode;
    const char* said;
  } json[] = {{"spin", "HotUpdateScripts.Spinner.OnUpdate was still running"},
              {"finally", "a script call kept running after it was interrupted"}};
  for (const auto& j : json) {
    SCOPED_TRACE(std::string("--json, ") + j.mode);
    auto argv = Play(j.mode, "jit", {"--json", "--game-seconds", "0.5", "--stuck-after", "1", "--timeout", "60"});
    // Has to follow Play, which sets errors back to IntoOutput. Kept apart, the error text cannot
    // mix with the JSON events on standard output.
    options_.errors = vestra::test::Errors::Capture;
    const vestra::test::RunResult run = vestra::test::RunProcess(argv, options_);
    EXPECT_EQ(run.status, 7) << run.out << run.err;
    // Starting at size - 2 steps over the final newline, so the search finds the one before the
    // last line. For "a\nb\n" (size 4) it starts at 2, finds index 1 and yields "b\n". With a
    // single line rfind gives npos, and npos + 1 is 0, which takes the whole output.
    const std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next check
    // reports together with the full output.
    const nlohmann::json result = nlohmann::json::parse(last, nullptr, false);
    ASSERT_FALSE(result.is_discarded()) << run.out;
    EXPECT_EQ(result["event"], "result");
    EXPECT_EQ(result["result"], "timeout");
    EXPECT_EQ(result["exit"], 7);
    EXPECT_EQ(result["files"], 1) << last;
    EXPECT_NE(result.value("message", "").find(j.said), std::string::npos) << last;
  }
}

// Both limits are 600 seconds, far beyond the wait of up to 60 seconds for the marker (2400 polls
// of 25 ms), so the signal is what ends the run.
TEST_F(HostileGameTest, CtrlCAndSigtermInterruptACallThatNeverReturns) {
  for (const char* engine : {"jit", "interpreter"}) {
    for (int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(engine) + (signal == SIGINT ? ", SIGINT" : ", SIGTERM"));
      auto argv = Play("spin", engine, {"--ui", "lines", "--game-seconds", "600", "--timeout", "600"});
      vestra::test::Process player(argv, options_);
      // The script writes its marker just before it spins.
      for (int i = 0; i < 2400 && !fs::exists(Marker()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
      // Without the marker the signal could arrive during the update, before any script runs, and
      // the message checked below would not apply.
      ASSERT_TRUE(fs::exists(Marker()));
      player.Signal(signal);
      const vestra::test::RunResult run = player.Wait();
      // Exited() separates a player that caught the signal and returned a status from one the
      // signal killed. Both signals are expected to give 130, the shell's usual code for Ctrl-C
      // (128 + 2), even for SIGTERM.
      ASSERT_TRUE(run.Exited()) << run.out;
      EXPECT_EQ(run.status, 130) << run.out;
      EXPECT_NE(run.out.find("vestra play: interrupted while the script method HotUpdateScripts.Spinner.OnUpdate was running ("),
                std::string::npos)
          << run.out;
    }
  }
}

}  // namespace
