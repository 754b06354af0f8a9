// `vestra play` against a loopback server: once through a pipe (lines, prompts answered by the
// --answer option) and once in a tmux terminal (the progress bar, a prompt answered by a key).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "platform/engine/Console.h"
#include "tools/packer/Packer.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "update/Versions.h"

namespace {

namespace fs = std::filesystem;
using vestra::test::Fault;

std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int rc = pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

class PlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A release with one bundle of incompressible bytes, large enough to watch it download.
    std::string big(3 << 20, '\0');
    std::mt19937 random(7);
    for (char& c : big) c = char(random());
    vestra::test::WriteFile(dir_ / "src/Assets/Game/big.bytes", big);
    vestra::test::WriteFile(dir_ / "src/Assets/Game/hello.txt", "hello");
    platform::engine::ConsoleCapture quiet;
    auto packed = Tessel::Pack((dir_ / "src").string(), (dir_ / "server/hot/DLC/Linux").string());
    Tessel::Versions::BuildVersions((dir_ / "server/hot/DLC/Linux").string(), packed.bundles, 4);
    server_.ServeDirectory(dir_ / "server");
    fs::create_directories(dir_ / "app/data");
    fs::copy(fs::path(VESTRA_EXECUTABLE).parent_path() / "builtin", dir_ / "app/builtin", fs::copy_options::recursive);
  }
  std::string PlayCommand(const std::string& extra) const {
    return std::string(VESTRA_EXECUTABLE) + " play --app " + Quote((dir_ / "app").string()) + " --data " +
           Quote((dir_ / "data").string()) + " --platform LinuxPlayer --base-url " + server_.Url("/hot/DLC/") +
           " --timeout 60 " + extra;
  }

  vestra::test::TempDir dir_;
  vestra::test::TestServer server_;
};

TEST_F(PlayTest, WithoutATerminalEachMessageIsALineAndPromptsAreAnsweredFromTheOption) {
  server_.SetFault("/hot/DLC/Linux/ver", {Fault::Status500, 0, 1});
  int status = -1;
  std::string out = Shell(PlayCommand("--ui lines --answer ok") + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  for (const char* line : {"Updating game resources\n", "Version: -1\n", "Getting version information...\n",
                           "NOTICE: Failed to get server version：HTTP/1.1 500 Internal Server Error [1] Retry [2] Quit\n"
                           "> Retry\n",
                           "Checking version information...\n", "Update finished.\n", "Version: 4\n",
                           "Initializing...\n", "Load game scene...\n",
                           "Handing over to the game scene 'Load.scene'.\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n--- output:\n" << out;
  EXPECT_TRUE(fs::exists(dir_ / "data/DLC/res"));

  // A prompt answered "no" quits, with status 0.
  server_.SetFault("/hot/DLC/Linux/ver", {Fault::Status500, 0, 1});
  out = Shell(PlayCommand("--ui lines --answer no") + " 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("> Quit\nQuit.\n"), std::string::npos) << out;
}

TEST_F(PlayTest, InATerminalTheBarMovesAndAKeyAnswersThePrompt) {
  if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  const std::string session = "vestra-play-" + std::to_string(server_.port());
  const std::string tmux = "tmux -L " + session;
  server_.SetFault("/hot/DLC/Linux/ver", {Fault::Status500, 0, 1});
  server_.SetFault("/hot/DLC/Linux/res", {Fault::Stall, 1 << 20, 1});
  Shell(tmux + " new-session -d -s main -x 100 -y 30 " + Quote(PlayCommand("--ui terminal") + "; sleep 30"));
  auto capture = [&] { return Shell(tmux + " capture-pane -p -t main"); };
  auto waitFor = [&](const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      std::string screen = capture();
      if (screen.find(text) != std::string::npos) {
        if (std::getenv("VESTRA_SHOW_SCREENS")) std::printf("%s\n", screen.c_str());
        return screen;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "(no '" + text + "' on the screen)\n" + capture();
  };

  std::string screen = waitFor("[1] Retry   [2] Quit");
  EXPECT_NE(screen.find("Failed to get server version：HTTP/1.1 500 Internal Server Error"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[..................................................]   0%"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[h] Support chat   [c] Clear data"), std::string::npos) << screen;
  EXPECT_NE(screen.find("-- log"), std::string::npos) << "the console goes below the screen\n" << screen;

  Shell(tmux + " send-keys -t main 1");  // Retry
  screen = waitFor("Downloading...1.00MB/");
  EXPECT_EQ(screen.find("Failed to get server version"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[################......"), std::string::npos) << "a third of the bar\n" << screen;

  server_.ReleaseStalls();  // the transfer breaks off, is fetched again, and the pass hands over
  screen = waitFor("Handing over to the game scene 'Load.scene'.");
  EXPECT_NE(screen.find("Handing over to the game scene 'Load.scene'."), std::string::npos) << screen;
  Shell(tmux + " kill-server");
}

}  // namespace
