// `vestra demo` as a user runs it, through a pipe: the game is built, served on loopback,
// downloaded by the update pass, and its encrypted scripts run under each script engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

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
  // In this order: the phases, the update pass, the hand-over, the script's entry points, frames.
  for (const char* line : {"== 1/3 Build the game", "packed 4 assets into 4 bundles, version list 1",
                           "== 2/3 Serve it on loopback", "resource server: http://127.0.0.1:",
                           "== 3/3 Play", "Complete Download：http://127.0.0.1:", "Update finished.\n",
                           "Version: 1\n", "Handing over to the game scene 'Game.scene'.\n",
                           "[Vestra] SetupGame: the downloaded script assembly runs in domain \"Scripts 1\"\n",
                           "[Vestra] SetupGame: level 1 prepared\n",
                           "[Vestra] RunGame: the game is running (6765 is the 20th Fibonacci number)\n",
                           "Heartbeat: ", "frames in the last", "== Done"}) {
    size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "'" << line << "' after offset " << at << "\n--- output:\n" << out;
    at = found;
  }
  EXPECT_EQ(out.find("Error]"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Engines, DemoTest, ::testing::Values("jit", "interpreter"));

}  // namespace
