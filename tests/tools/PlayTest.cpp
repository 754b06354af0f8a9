// `vestra play` against a loopback server: through a pipe (lines, prompts answered by the
// --answer option, the exit code of each way a run ends, JSON events, Ctrl-C) and in a tmux
// terminal (the progress bar, a prompt answered by a key).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "vestra/platform/engine/Console.h"
#include "vestra/tools/packer/Packer.h"
#include "vestra/tools/packer/Patches.h"
#include "vestra/tools/packer/Signing.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServer.h"
#include "vestra/update/Utility.h"
#include "vestra/update/Versions.h"

namespace {

namespace fs = std::filesystem;
using vestra::test::Fault;
using vestra::test::Quote;
using vestra::test::Shell;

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
  std::string PlayCommand(const std::string& extra, const std::string& data = "data", int timeout = 60) const {
    return std::string(VESTRA_EXECUTABLE) + " play --app " + Quote((dir_ / "app").string()) + " --data " +
           Quote((dir_ / data).string()) + " --platform LinuxPlayer --base-url " + server_.Url("/hot/DLC/") +
           " --timeout " + std::to_string(timeout) + " " + extra;
  }
  // The size of the release's data file "res".
  int64_t ResSize() const { return int64_t(fs::file_size(dir_ / "server/hot/DLC/Linux/res")); }

  vestra::test::TempDir dir_;
  vestra::test::TestServer server_;
};

TEST_F(PlayTest, WithoutATerminalEachMessageIsALineAndPromptsAreAnsweredFromTheOption) {
  server_.SetFault("/hot/DLC/Linux/ver", {Fault::Status500, 0, 3});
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

  EXPECT_NE(out.find("Fetched 1 of 1 files (3.00MB) in "), std::string::npos) << out;
  EXPECT_EQ(out.find("Start Download"), std::string::npos) << "per-file lines only with -v\n" << out;
}

// Each way a run ends has its own exit code and says why on standard error.
TEST_F(PlayTest, TheExitCodeSaysHowTheRunEnded) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string options;
    int timeout;
    int status;
    const char* says;
  };
  const std::string ver = "/hot/DLC/Linux/ver";
  const Case cases[] = {
      {"success", [] {}, "--ui lines", 60, 0, "Handing over to the game scene 'Load.scene'."},
      {"verbose shows the per-file lines", [] {}, "--ui lines -v", 60, 0, "Start Download：http://"},
      {"Quit chosen at a failure prompt", [&] { server_.SetFault(ver, {Fault::Status500, 0, 3}); }, "--ui lines --answer no",
       60, 6, "vestra play: quit at the prompt \"Failed to get server version：HTTP/1.1 500 Internal Server Error\""},
      {"a network failure and no answer", [&] { server_.SetFault(ver, {Fault::Status500, 0, -1}); }, "--ui lines", 60, 4,
       "vestra play: stopped at a network failure: \"Failed to get server version："},
      {"an unreadable version list and no answer",
       [&] { vestra::test::WriteFile(dir_ / "server/hot/DLC/Linux/ver", std::string("\x04\0\0\0\xff\xff\xff\x7f", 8)); },
       "--ui lines", 60, 5, "vestra play: stopped at a verification failure: \"Version file loading failed.\""},
      {"a file the server keeps sending wrong, and no answer",
       [&] { server_.SetFault("/hot/DLC/Linux/res", {Fault::WrongBytes, 100, -1}); }, "--ui lines", 60, 5,
       "vestra play: stopped at a verification failure: \"Resource download timeout!\""},
      {"the time-out", [&] { server_.SetFault("/hot/DLC/Linux/res", {Fault::Stall, 1000, -1}); }, "--ui lines", 1, 7,
       "vestra play: the update pass did not finish within 1 seconds"},
      {"a key AES cannot take", [] {}, "--ui lines --key 12345", 60, 2,
       "vestra play: --key: the key has 5 bytes; AES takes keys of 16, 24 or 32 bytes"},
      {"an unknown option", [] {}, "--ui lines --bogus", 60, 2, "The following argument was not expected: --bogus"},
      {"a bad option value", [] {}, "--ui sideways", 60, 2, "--ui: sideways not in {auto,terminal,lines,json}"},
  };
  const std::string release = vestra::test::ReadFile(dir_ / "server/hot/DLC/Linux/ver");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.ClearFaults();
    vestra::test::WriteFile(dir_ / "server/hot/DLC/Linux/ver", release);
    c.arrange();
    int status = -1;
    std::string out = Shell(PlayCommand(c.options, "data" + std::to_string(++n), c.timeout) + " 2>&1 </dev/null", &status);
    EXPECT_EQ(status, c.status) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.says << "\n--- output:\n" << out;
    server_.ReleaseStalls();
  }
  // Commands and the version.
  int status = -1;
  std::string out = Shell(std::string(VESTRA_EXECUTABLE) + " bogus 2>&1", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("vestra: unknown command 'bogus'; the commands are "), std::string::npos) << out;
  out = Shell(std::string(VESTRA_EXECUTABLE) + " --version 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.rfind("vestra ", 0), 0u) << out;
  out = Shell(std::string(VESTRA_EXECUTABLE) + " --help 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("  130  interrupted (Ctrl-C)"), std::string::npos) << out;
}

// --json: every line of standard output is one event, the last one the result.
// --public-key: the release signed with that key installs; another key's signature, or none,
// ends the run as a verification failure with nothing downloaded; a key the player cannot use
// is a usage error before anything runs.
TEST_F(PlayTest, APublicKeyAcceptsOnlyReleasesItsKeySigned) {
  const Tessel::SigningKey key = Tessel::SigningKey::Generate(), other = Tessel::SigningKey::Generate();
  key.SavePublic((dir_ / "release.key.pub").string());
  key.SavePrivate((dir_ / "release.key").string());
  struct Case {
    const char* what;
    std::string option;  // --public-key's value
    bool sign;
    int status;
    std::vector<std::string> says;
  } cases[] = {
      {"the key of the release", (dir_ / "release.key.pub").string(), true, 0,
       {"Updater: only version lists signed with the key " + Tessel::Sha256::Text(key.Public().Id()).substr(0, 16),
        "Fetched 1 of 1 files"}},
      {"the key as its digits", key.Public().Hex(), true, 0, {"Fetched 1 of 1 files"}},
      {"another key", other.Public().Hex(), true, 5,
       {"is refused: it was signed with another key (key id " + Tessel::Sha256::Text(key.Public().Id()).substr(0, 16),
        "vestra play: stopped at a verification failure: \"Version file loading failed.\""}},
      {"an unsigned release", key.Public().Hex(), false, 5, {"is refused: the server has no signature for it"}},
      {"a missing key file", (dir_ / "nothing.pub").string(), true, 2,
       {"vestra play: --public-key: cannot read the public key file"}},
      {"the private key", (dir_ / "release.key").string(), true, 2,
       {"this is a private key; give the player the public key"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ / "server/hot/DLC/Linux/ver.sig");
    if (c.sign) Tessel::SignRelease((dir_ / "server/hot/DLC/Linux").string(), key);
    const std::string data = "data-key" + std::to_string(n++);
    const size_t before = server_.Requests().size();
    int status = -1;
    std::string out = Shell(PlayCommand("--ui lines --public-key " + Quote(c.option), data) + " 2>&1 </dev/null", &status);
    EXPECT_EQ(status, c.status) << out;
    for (const std::string& line : c.says) EXPECT_NE(out.find(line), std::string::npos) << line << "\n--- output:\n" << out;
    EXPECT_EQ(out.find("PRIVATE KEY"), std::string::npos) << "the private key is never shown";
    if (c.status != 0) {
      EXPECT_FALSE(fs::exists(dir_ / data / "DLC/res")) << "nothing was downloaded";
      const auto requests = server_.Requests();
      for (size_t i = before; i < requests.size(); ++i)
        EXPECT_NE(requests[i].path, "/hot/DLC/Linux/res") << "nothing was downloaded";
    }
  }
}

TEST_F(PlayTest, JsonOutputIsOneEventPerLine) {
  server_.SetFault("/hot/DLC/Linux/ver", {Fault::Status500, 0, 3});
  int status = -1;
  std::string out = Shell(PlayCommand("--json --answer ok") + " 2>/dev/null", &status);
  EXPECT_EQ(status, 0) << out;
  std::vector<nlohmann::json> events;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(event.is_discarded()) << "not JSON: " << line;
    ASSERT_TRUE(event.contains("event")) << line;
    events.push_back(std::move(event));
  }
  ASSERT_FALSE(events.empty());
  auto has = [&](const nlohmann::json& part) {
    for (const auto& e : events) {
      bool all = true;
      for (auto it = part.begin(); it != part.end(); ++it) all = all && e.contains(it.key()) && e[it.key()] == it.value();
      if (all) return true;
    }
    return false;
  };
  EXPECT_TRUE(has({{"event", "text"}, {"object", "ProgressText"}, {"text", "Getting version information..."}}));
  EXPECT_TRUE(has({{"event", "prompt"}, {"title", "NOTICE"}, {"text", "Failed to get server version：HTTP/1.1 500 Internal Server Error"},
                   {"buttons", {"Retry", "Quit"}}}));
  EXPECT_TRUE(has({{"event", "answer"}, {"button", "Retry"}}));
  EXPECT_TRUE(has({{"event", "progress"}, {"object", "ProgressBar"}, {"value", 1.0}}));
  const std::string resHash =
      Tessel::Utility::GetCRC32Hash(std::string_view(vestra::test::ReadFile(dir_ / "server/hot/DLC/Linux/res")));
  EXPECT_TRUE(has({{"event", "log"}, {"level", "message"},
                   {"text", "Start Download：" + server_.Url("/hot/DLC/Linux/res?v=" + resHash)}}));
  const nlohmann::json& result = events.back();
  EXPECT_EQ(result["event"], "result");
  EXPECT_EQ(result["result"], "handed-over");
  EXPECT_EQ(result["exit"], 0);
  EXPECT_EQ(result["scene"], "Load.scene");
  EXPECT_EQ(result["files"], 1);
  EXPECT_EQ(result["bytes"], ResSize());
  EXPECT_EQ(result["failure"], "network") << "the prompt that came before";
}

// A release with patches (docs/patches.md): the next start fetches the changed bundle as a patch
// of its record in the installed "res"; the summary and the JSON result count the patch's bytes,
// and the JSON says per file that it came as a patch and what that saved.
TEST_F(PlayTest, APatchedFileCountsItsPatchInTheSummaryAndTheJson) {
  int status = -1;
  std::string out = Shell(PlayCommand("--ui lines") + " 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  fs::copy(dir_ / "data", dir_ / "data2", fs::copy_options::recursive);
  // Version 5: 8 KiB of the large asset changed, packed with patches from version 4.
  fs::copy(dir_ / "server/hot/DLC/Linux", dir_ / "v4", fs::copy_options::recursive);
  std::string big = vestra::test::ReadFile(dir_ / "src/Assets/Game/big.bytes");
  for (size_t i = 1000000; i < 1000000 + 8192; ++i) big[i] = char(~big[i]);
  vestra::test::WriteFile(dir_ / "src/Assets/Game/big.bytes", big);
  {
    platform::engine::ConsoleCapture quiet;
    fs::remove_all(dir_ / "server/hot/DLC/Linux");
    auto packed = Tessel::Pack((dir_ / "src").string(), (dir_ / "server/hot/DLC/Linux").string());
    Tessel::Versions::BuildVersions((dir_ / "server/hot/DLC/Linux").string(), packed.bundles, 5);
    ASSERT_GT(Tessel::WritePatches((dir_ / "server/hot/DLC/Linux").string(), {(dir_ / "v4").string()}).listBytes, 0);
  }
  const int64_t whole = int64_t(fs::file_size(dir_ / "server/hot/DLC/Linux/assets_game.oriel3d"));

  out = Shell(PlayCommand("--json") + " 2>/dev/null", &status);
  ASSERT_EQ(status, 0) << out;
  nlohmann::json result = nlohmann::json::parse(out.substr(out.rfind("\n{", out.size() - 2) + 1), nullptr, false);
  ASSERT_FALSE(result.is_discarded()) << out;
  EXPECT_EQ(result["event"], "result");
  int64_t moved = 0, patchBytes = -1;
  for (const auto& d : result["downloads"]) {
    moved += d["bytes"].get<int64_t>();
    if (d["name"] == "assets_game.oriel3d") {
      EXPECT_EQ(d["patch"], true);
      EXPECT_EQ(d["len"], whole);
      patchBytes = d["bytes"].get<int64_t>();
      EXPECT_EQ(d["saved"], whole - patchBytes);
    } else {
      EXPECT_EQ(d["patch"], false) << d.dump();
      EXPECT_EQ(d["saved"], 0);
    }
  }
  EXPECT_GT(patchBytes, 8192);
  EXPECT_LT(patchBytes, whole / 10);
  EXPECT_EQ(result["files"], 2);
  EXPECT_EQ(result["bytes"], moved) << "the bytes moved, the patch's for the patched file";

  out = Shell(PlayCommand("--ui lines", "data2") + " 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Updater: 1 of 2 files come as patches: " + std::to_string(patchBytes) + " bytes instead of " +
                     std::to_string(whole)),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("1 of them came as patches: "), std::string::npos) << out;
}

// Ctrl-C during a download: a clean stop with 130, the partial file kept and resumed next time.
TEST_F(PlayTest, CtrlCStopsCleanlyAndTheNextStartResumes) {
  server_.SetFault("/hot/DLC/Linux/res", {Fault::Stall, 1 << 20, 1});
  const std::string out = (dir_ / "play.out").string();
  const std::string command = PlayCommand("--ui lines") + " >" + Quote(out) + " 2>&1 </dev/null";
  vestra::test::Process player({"sh", "-c", "exec " + command});
  // The temporary file (named by the hash text) fills to the stall, then the player waits.
  bool stalled = false;
  for (int i = 0; i < 400 && !stalled; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    stalled = server_.BytesSent("/hot/DLC/Linux/res") >= (1u << 20);
  }
  ASSERT_TRUE(stalled);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  player.Signal(SIGINT);
  const vestra::test::RunResult stopped = player.Wait();
  server_.ReleaseStalls();
  ASSERT_TRUE(stopped.Exited()) << "ended by the signal instead of a clean stop";
  EXPECT_EQ(stopped.status, 130) << vestra::test::ReadFile(out);
  EXPECT_NE(vestra::test::ReadFile(out).find("interrupted; partial downloads are kept"), std::string::npos)
      << vestra::test::ReadFile(out);
  int64_t partial = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "data/DLC"))
    if (entry.path().filename().string().size() == 8) partial = int64_t(entry.file_size());
  EXPECT_EQ(partial, 1 << 20) << "the partial download stays";

  int status = -1;
  std::string again = Shell(PlayCommand("--ui lines") + " 2>&1", &status);
  EXPECT_EQ(status, 0) << again;
  EXPECT_EQ(again.rfind("Version: -1\n", 0), 0u) << "the version shown is the installed one, not the interrupted one\n"
                                                  << again;
  EXPECT_NE(again.find("Version: 4\n"), std::string::npos) << again;
  auto requests = server_.Requests("/hot/DLC/Linux/res");
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests.back().range, "bytes=1048576-") << "resumed where it stopped";
}

TEST_F(PlayTest, InATerminalTheBarMovesAndAKeyAnswersThePrompt) {
  if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  const std::string session = "vestra-play-" + std::to_string(server_.port());
  const std::string tmux = "tmux -L " + session;
  server_.SetFault("/hot/DLC/Linux/ver", {Fault::Status500, 0, 3});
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
  // Back on the main screen, the last drawing stayed: the last message, and the bar back at 0
  // for the game scene's load.
  EXPECT_NE(screen.find(" Load game scene...\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[..................................................]   0%"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Fetched 1 of 1 files (3.00MB)"), std::string::npos) << screen;
  Shell(tmux + " kill-server");
}

}  // namespace
