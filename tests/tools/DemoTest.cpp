// `vestra demo` as a user runs it, through a pipe: the sample game's two versions are built,
// served on loopback, installed and updated by the player, and played by themselves under each
// script engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using vestra::test::Quote;
using vestra::test::Shell;

// What one start fetched, from the demo's report after it: each "  fetched NAME: N bytes" line
// and the closing "downloaded F of T files, B of TB bytes".
struct Report {
  std::map<std::string, long long> files;
  int count = -1, total = -1;
  long long bytes = -1, totalBytes = -1;
};

Report ReadReport(const std::string& out, size_t from) {
  Report r;
  std::istringstream in(out.substr(from));
  std::string line;
  while (std::getline(in, line)) {
    char name[256];
    long long n = 0;
    if (std::sscanf(line.c_str(), "  fetched %255[^:]: %lld bytes", name, &n) == 2) r.files[name] = n;
    if (std::sscanf(line.c_str(), "downloaded %d of %d files, %lld of %lld bytes", &r.count, &r.total, &r.bytes,
                    &r.totalBytes) == 4)
      break;
  }
  return r;
}

long long Sum(const std::map<std::string, long long>& files) {
  long long sum = 0;
  for (const auto& [name, n] : files) sum += n;
  return sum;
}

class DemoTest : public ::testing::TestWithParam<const char*> {};

// The whole story: version 1 built from the sample's sources and served, a first start that copies
// what ships with the app and downloads the card art, version 2 with one rule, one card and one
// text changed, and a next start that downloads exactly the changed bundles and plays the new rule.
// Version 2 is packed without patches here (--whole-files): every changed bundle comes whole;
// DemoPatchesTest runs the demo as it is by default.
TEST_P(DemoTest, TheSampleGameGetsItsSecondVersionWithoutANewInstall) {
  vestra::test::TempDir dir;
  const std::string work = (dir / "work").string();
  // The king's art in each version, as the game shows it (no-break spaces).
  auto shown = [](std::string art) {
    std::string out;
    for (char c : art) out += c == ' ' ? std::string("\xC2\xA0") : std::string(1, c);
    return out;
  };
  const std::string kKingV1 = shown("|K      |\n|   ♠   |\n"), kKingV2 = shown("|K      |\n|  (♠)  |\n");
  int status = -1;
  std::string out = Shell(std::string(VESTRA_EXECUTABLE) + " demo --ui lines --seconds 1.5 --whole-files --work '" + work +
                              "' --script-engine " + GetParam() + " 2>&1 </dev/null",
                          &status);
  EXPECT_EQ(status, 0) << out;
  size_t at = 0;
  auto expectInOrder = [&](std::initializer_list<const char*> lines) {
    for (const char* line : lines) {
      size_t found = out.find(line, at);
      ASSERT_NE(found, std::string::npos) << "'" << line << "' after offset " << at << "\n--- output:\n" << out;
      at = found;
    }
  };
  expectInOrder({"== 1/6 Build version 1", "compiling 3 C# files", "packed 17 assets into 6 bundles",
                 "version 1: wrote", "version 0: wrote", "the application ships 5 files",
                 "== 2/6 Serve it on loopback", "resource server: http://127.0.0.1:",
                 "== 3/6 First start", "Copying files\n", "Update finished.\n", "Version: 1\n",
                 "Handing over to the game scene 'Game.scene'.\n",
                 "[Vestra] Higher or Lower: scripts loaded, 1 point(s) for a right guess\n",
                 "[Vestra] Deck: 13 cards from \"Deck\"\n", "[Vestra] First card: 6. Higher or lower?\n",
                 "[Vestra] Autoplay: the table picks the answers\n", "Higher or Lower\n",
                 "[Vestra] Autoplay: presses [h] Higher\n", "[Vestra] K after 6: right, +1\n", kKingV1.c_str(),
                 "Round 1/6, score 1\n", "[Vestra] Game over: 4 points in 6 rounds\n"});
  const size_t firstReport = at;
  expectInOrder({"downloaded 3 of 7 files", "== 4/6 Build version 2", "changed Rules.cs", "changed K.txt",
                 "changed Localization.csv", "version 2: wrote", "== 5/6 Next start"});
  // The next start does not copy from the app again.
  EXPECT_EQ(out.find("Copying files", at), std::string::npos) << out;
  expectInOrder({"Version: 2\n", "[Vestra] Higher or Lower: scripts loaded, 2 point(s) for a right guess\n",
                 "Higher or Lower: double points week\n", "[Vestra] K after 6: right, +2\n", kKingV2.c_str(),
                 "Round 1/6, score 2\n", "[Vestra] Game over: 8 points in 6 rounds\n"});
  const size_t secondReport = at;
  expectInOrder({"downloaded 4 of 7 files", "== 6/6 Done"});
  EXPECT_EQ(out.find("Error]"), std::string::npos) << out;
  // The default transcript is the story: no script trace, no load lines of the resource library,
  // no debug lines of the version lists, no internal hints (all of them with -v, below).
  for (const char* detail : {"==========Klarex StackTrace==========", "[Assets]", "LoadVersions:",
                             "[HotUpdateLoadedHelper.Init]", "本地流目录版本高于或等于网络目录版本", "basePath",
                             "  manifest.oriel3d ", "Updater: the server offers no patches"})
    EXPECT_EQ(out.find(detail), std::string::npos) << detail << "\n--- output:\n" << out;
  // The player's summary and the demo's report tell the same sizes.
  EXPECT_NE(out.find("Fetched 3 of 3 files ("), std::string::npos) << out;
  for (const char* what : {"Fetched 3 of 3 files (", "Fetched 4 of 4 files ("}) {
    const size_t from = out.find(what);
    ASSERT_NE(from, std::string::npos) << what << "\n" << out;
    const std::string size = out.substr(from + std::strlen(what), out.find(')', from) - from - std::strlen(what));
    const size_t report = out.find("downloaded ", from);
    ASSERT_NE(report, std::string::npos) << out;
    EXPECT_NE(out.substr(report, out.find('\n', report) - report).find("(" + size + " of "), std::string::npos)
        << size << "\n" << out;
  }

  // The first start fetched the card art the app does not ship, and the manifest.
  Report first = ReadReport(out, firstReport);
  std::map<std::string, long long> names;
  for (const auto& [name, n] : first.files) names[name] = 0;
  EXPECT_EQ(names, (std::map<std::string, long long>{{"assets_hotupdateresources_art_high.oriel3d", 0},
                                                     {"assets_hotupdateresources_art_low.oriel3d", 0},
                                                     {"manifest.oriel3d", 0}}));
  EXPECT_EQ(first.bytes, Sum(first.files));

  // The next start fetched exactly the bundles version 2 changed, each whole and once, and the
  // totals are the server's: every bundle of version 2.
  Report second = ReadReport(out, secondReport);
  const fs::path server = fs::path(work) / "server/hot/DLC/Linux";
  std::map<std::string, long long> changed;
  for (const char* name : {"assets_hotupdateresources_art_high.oriel3d", "assets_hotupdateresources_dll.oriel3d",
                           "assets_hotupdateresources_textasset.oriel3d", "manifest.oriel3d"})
    changed[name] = static_cast<long long>(fs::file_size(server / name));
  EXPECT_EQ(second.files, changed) << out;
  EXPECT_EQ(second.count, 4);
  EXPECT_EQ(second.bytes, Sum(changed));
  long long all = 0;
  int bundles = 0;
  for (const auto& entry : fs::directory_iterator(server))
    if (entry.path().extension() == ".oriel3d") {
      ++bundles;
      all += static_cast<long long>(entry.file_size());
    }
  EXPECT_EQ(second.total, bundles);
  EXPECT_EQ(second.totalBytes, all);
  EXPECT_LT(second.bytes, second.totalBytes);
}

// -v shows everything the default leaves out, with its exact text.
TEST(DemoVerboseTest, VerboseShowsTheDetailsAndTheScriptTrace) {
  vestra::test::TempDir dir;
  int status = -1;
  const std::string out = Shell(std::string(VESTRA_EXECUTABLE) + " -v demo --ui lines --seconds 0.5 --work '" +
                                    (dir / "work").string() + "' --log '" + (dir / "demo.log").string() + "' 2>&1 </dev/null",
                                &status);
  EXPECT_EQ(status, 0) << out;
  // The log file has the players' console lines too.
  const std::string log = vestra::test::ReadFile(dir / "demo.log");
  EXPECT_NE(log.find("Message: [Vestra] Deck: 13 cards from \"Deck\"\n\n==========Klarex StackTrace==========\n"),
            std::string::npos) << log;
  for (const char* detail : {"[Vestra] Deck: 13 cards from \"Deck\"\n\n==========Klarex StackTrace==========\n  at ",
                             "[Assets]LoadBundle: ", "[Assets]LoadAsset:Assets/HotUpdateResources/Dll/HotUpdateScripts.bytes\n",
                             "LoadVersions:1\n", "[HotUpdateLoadedHelper.Init] ", "basePath：", "Start Download",
                             "  manifest.oriel3d "})
    EXPECT_NE(out.find(detail), std::string::npos) << detail << "\n--- output:\n" << out;
}

// The demo as it runs by default: version 2 is packed with patches from version 1, and the next
// start fetches the script bundle as a patch (the other changed bundles are too small for one to
// pay), plays the new rule from the rebuilt assembly, and says what the patch saved.
TEST(DemoPatchesTest, VersionTwoComesAsPatchesAndTheDemoSaysWhatTheySaved) {
  vestra::test::TempDir dir;
  const std::string work = (dir / "work").string();
  int status = -1;
  std::string out = Shell(std::string(VESTRA_EXECUTABLE) + " demo --ui lines --seconds 1 --work '" + work +
                              "' 2>&1 </dev/null",
                          &status);
  ASSERT_EQ(status, 0) << out;
  const size_t build2 = out.find("== 4/6 Build version 2");
  const size_t next = out.find("== 5/6 Next start");
  ASSERT_NE(build2, std::string::npos) << out;
  ASSERT_NE(next, std::string::npos) << out;
  EXPECT_NE(out.find("patches from version 1", build2), std::string::npos) << out;
  EXPECT_NE(out.find("patch assets_hotupdateresources_dll.oriel3d from ", build2), std::string::npos) << out;
  EXPECT_NE(out.find("[Vestra] Higher or Lower: scripts loaded, 2 point(s) for a right guess\n", next), std::string::npos)
      << out;
  EXPECT_NE(out.find("1 of them came as patches: ", next), std::string::npos) << out;

  Report second = ReadReport(out, next);
  const fs::path server = fs::path(work) / "server/hot/DLC/Linux";
  const long long dll = static_cast<long long>(fs::file_size(server / "assets_hotupdateresources_dll.oriel3d"));
  EXPECT_EQ(second.count, 4);
  EXPECT_EQ(second.files.count("assets_hotupdateresources_dll.oriel3d"), 0u) << "the script bundle never came whole";
  long long patchBytes = -1, whole = -1, listBytes = -1;
  const size_t line = out.find("patches: 1 file came as a patch, ", next);
  ASSERT_NE(line, std::string::npos) << out;
  ASSERT_EQ(std::sscanf(out.c_str() + line,
                        "patches: 1 file came as a patch, %lld bytes fetched instead of %lld for the whole file (and "
                        "the patch list, %lld bytes)",
                        &patchBytes, &whole, &listBytes),
            3)
      << out.substr(line, 200);
  EXPECT_EQ(whole, dll);
  EXPECT_LT(patchBytes, whole / 2);
  EXPECT_EQ(listBytes, static_cast<long long>(fs::file_size(server / "ver.patches")));
  bool listed = false;
  for (const auto& [name, n] : second.files)
    if (name.starts_with("patches/")) {
      listed = true;
      EXPECT_EQ(n, patchBytes);
    }
  EXPECT_TRUE(listed) << out;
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
  out = Shell(script, &status);
  EXPECT_EQ(status, 3) << out;
  for (const char* line : {"Update finished.\n", "Handing over to the game scene 'Game.scene'.\n", "加载热更DLL错误：",
                           "vestra play: the game's script assembly did not load", "serving ", "stopped\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n--- output:\n" << out;
  EXPECT_EQ(out.find("SetupGame:"), std::string::npos) << out;
}

// A person plays the sample game on a terminal: the keys h and l press the game's buttons, the
// table, the card and the score are drawn, and Ctrl-C ends the game with 130. The game is the
// demo's version 1, with scripts built under a key of this test.
TEST(DemoPiecesTest, APersonPlaysTheSampleWithKeys) {
  int status = -1;
  if (Shell("command -v tmux", &status).empty()) GTEST_SKIP() << "tmux is not installed";
  vestra::test::TempDir dir;
  const std::string work = (dir / "work").string();
  const std::string exe = VESTRA_EXECUTABLE;
  std::string out = Shell(exe + " demo --ui lines --seconds 0.1 --work '" + work + "' 2>&1 </dev/null", &status);
  ASSERT_EQ(status, 0) << out;
  const std::string key = "Keys-Test-Key-0123456789";
  out = Shell("'" + exe + "' build-scripts '" + work + "/v1/Scripts' '" + work + "/v1/Game' --key " + key +
                  " 2>&1 && '" + exe + "' pack '" + work + "/v1/Game' '" + work + "/site/hot/DLC/Linux' --version 1 2>&1",
              &status);
  ASSERT_EQ(status, 0) << out;

  const std::string session = "vestra-keys-" + std::to_string(getpid());
  const std::string tmux = "tmux -L " + session;
  const std::string script =
      "'" + exe + "' serve '" + work + "/site' -q > '" + work + "/serve.out' 2>&1 & pid=$!; "
      "for i in $(seq 100); do grep -q serving '" + work + "/serve.out' && break; sleep 0.05; done; "
      "url=$(grep -o 'http://[^ ]*' '" + work + "/serve.out'); "
      "'" + exe + "' play --data '" + work + "/keys' --base-url \"${url}hot/DLC/\" --game-scene Game.scene --scripts"
      " --key " + key + " --ui terminal --game-seconds 60 --timeout 60 --answer ok; echo EXIT=$?; kill $pid; sleep 30";
  Shell(tmux + " new-session -d -s main -x 100 -y 40 " + Quote(script), &status);
  auto capture = [&] { return Shell(tmux + " capture-pane -p -t main", &status); };
  auto waitFor = [&](const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      std::string screen = capture();
      if (screen.find(text) != std::string::npos) return screen;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "(no '" + text + "' on the screen)\n" + capture();
  };
  std::string screen = waitFor("[h] Higher   [l] Lower");
  EXPECT_NE(screen.find("Round 0/6, score 0"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\n +-------+\n |6"), std::string::npos) << "the card is drawn line by line\n" << screen;
  Shell(tmux + " send-keys -t main h", &status);
  screen = waitFor("Round 1/6, score 1");
  EXPECT_NE(screen.find("K after 6: right, +1"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("StackTrace"), std::string::npos) << "the log pane shows the game's line, not its trace\n" << screen;
  Shell(tmux + " send-keys -t main l", &status);
  screen = waitFor("Round 2/6, score 2");
  EXPECT_NE(screen.find("8 after K: right, +1"), std::string::npos) << screen;
  Shell(tmux + " send-keys -t main C-c", &status);
  screen = waitFor("EXIT=");
  EXPECT_NE(screen.find("EXIT=130"), std::string::npos) << screen;
  Shell(tmux + " kill-server", &status);
}

INSTANTIATE_TEST_SUITE_P(Engines, DemoTest, ::testing::Values("jit", "interpreter"));

}  // namespace
