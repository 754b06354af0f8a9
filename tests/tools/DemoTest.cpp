// `vestra demo` as a user runs it, through a pipe: the game is built, served on loopback,
// downloaded by the update pass, and its encrypted scripts run under each script engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "support/TempDir.h"

namespace {

std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int rc = pclose(pipe);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

class DemoTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DemoTest, DownloadsTheGameAndRunsItsScripts) {
  int status = -1;
  std::string out = Shell(std::string(VESTRA_EXECUTABLE) + " demo --ui lines --seconds 1.2 --script-engine " +
                              GetParam() + " 2>&1 </dev/null",
                          &status);
  EXPECT_EQ(status, 0) << out;
  size_t at = 0;
  // In this order: the phases, the update pass, the hand-over, the script's entry points, the
  // script behaviour's first frames, the game's frames.
  for (const char* line : {"== 1/3 Build the game", "packed 4 assets into 4 bundles, version list 1",
                           "== 2/3 Serve it on loopback", "resource server: http://127.0.0.1:",
                           "== 3/3 Play", "Update finished.\n",
                           "Version: 1\n", "Fetched 1 of 1 files (", "Handing over to the game scene 'Game.scene'.\n",
                           "[Vestra] SetupGame: the downloaded script assembly runs in domain \"Scripts 1\"\n",
                           "[Vestra] SetupGame: level 1 prepared\n",
                           "[Vestra] Spinner: received speed 2.5, title \"Explorer\", loud True, world \"World\", radar on "
                           "\"World\", welcome \"Welcome\"\n",
                           "[Vestra] RunGame: the game is running (6765 is the 20th Fibonacci number)\n",
                           "[Vestra] Spinner: frame 1 on \"Player\"\n", "[Vestra] Spinner: frame 3 on \"Player\"\n",
                           "Heartbeat: ", "frames in the last", "== Done"}) {
    size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "'" << line << "' after offset " << at << "\n--- output:\n" << out;
    at = found;
  }
  EXPECT_EQ(out.find("Error]"), std::string::npos) << out;
}

// The pieces one by one: the demo's game kept with --work, `vestra serve` as its own process, and
// `vestra play --scripts` with a key that is not the game's: the load fails and the player says
// so with its status instead of reporting success.
TEST(DemoPiecesTest, PlayWithTheWrongKeyFailsWithItsOwnStatus) {
  vestra::test::TempDir dir;
  const std::string work = (dir / "work").string();
  const std::string exe = VESTRA_EXECUTABLE;
  int status = -1;
  std::string out = Shell(exe + " demo --ui lines --seconds 0.1 --work '" + work + "' 2>&1 </dev/null", &status);
  ASSERT_EQ(status, 0) << out;

  const std::string script =
      "'" + exe + "' serve '" + work + "/server' > '" + work + "/serve.out' 2>&1 & pid=$!\n"
      "for i in $(seq 100); do grep -q serving '" + work + "/serve.out' && break; sleep 0.05; done\n"
      "url=$(grep -o 'http://[^ ]*' '" + work + "/serve.out')\n"
      "'" + exe + "' play --app '" + work + "/app' --data '" + work + "/data2' --platform LinuxPlayer"
      " --base-url \"${url}hot/DLC/\" --game-scene Game.scene --scripts --key Not-The-Key-1234"
      " --ui lines --game-seconds 0.3 --timeout 60 2>&1 </dev/null\n"
      "rc=$?\nkill $pid\nwait $pid\ncat '" + work + "/serve.out'\nexit $rc\n";
  out = Shell("sh -c " + std::string("'") + [&] {
    std::string quoted;
    for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted;
  }() + "'", &status);
  EXPECT_EQ(status, 3) << out;
  for (const char* line : {"Update finished.\n", "Handing over to the game scene 'Game.scene'.\n", "加载热更DLL错误：",
                           "vestra play: the game's script assembly did not load", "serving ", "stopped\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n--- output:\n" << out;
  EXPECT_EQ(out.find("SetupGame:"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Engines, DemoTest, ::testing::Values("jit", "interpreter"));

}  // namespace
