// The commands that prepare a release, run as a user runs them: `vestra pack` (stale bundles
// removed, the output replaced whole, --json), `vestra inspect`, `vestra keygen` and
// `vestra build-scripts`.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/TempDir.h"
#include "support/TestServer.h"

namespace {

namespace fs = std::filesystem;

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

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

class CommandsTest : public ::testing::Test {
 protected:
  std::string Vestra(const std::string& args, int* status) const {
    return Shell(std::string(VESTRA_EXECUTABLE) + " " + args + " 2>&1", status);
  }
  vestra::test::TempDir dir_;
};

TEST_F(CommandsTest, PackReplacesTheOutputWholeAndRemovesStaleBundles) {
  vestra::test::WriteFile(dir_ / "src/Assets/A/a.txt", "a");
  vestra::test::WriteFile(dir_ / "src/Assets/B/b.txt", "b");
  const fs::path out = dir_ / "site/hot/DLC/Linux";
  int status = -1;
  std::string text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(out) + " --version 1", &status);
  ASSERT_EQ(status, 0) << text;
  ASSERT_TRUE(fs::exists(out / "assets_b.oriel3d"));

  // The next pack replaces the folder as a whole (another directory takes its name in one step),
  // instead of rewriting files in the folder a server reads.
  struct stat before {};
  ASSERT_EQ(::stat(out.c_str(), &before), 0);
  fs::remove_all(dir_ / "src/Assets/B");
  vestra::test::WriteFile(out / "README.txt", "notes of the team");
  text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(out) + " --version 2", &status);
  ASSERT_EQ(status, 0) << text;
  EXPECT_NE(text.find("removed assets_b.oriel3d (stale: not in this pack)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("kept README.txt (not written by vestra pack; --clean removes it)\n"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(out / "assets_b.oriel3d"));
  EXPECT_EQ(vestra::test::ReadFile(out / "README.txt"), "notes of the team");
  struct stat after {};
  ASSERT_EQ(::stat(out.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "the files were rewritten in place";
  for (const auto& entry : fs::directory_iterator(out.parent_path()))
    EXPECT_EQ(entry.path().filename(), "Linux") << "a temporary folder was left: " << entry.path();

  // --clean also removes what no pack wrote; --json says what was written.
  text = Shell(std::string(VESTRA_EXECUTABLE) + " pack " + Quote(dir_ / "src") + " " + Quote(out) + " --clean --json", &status);
  ASSERT_EQ(status, 0) << text;
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << text;
  EXPECT_EQ(doc["assets"], 1);
  ASSERT_EQ(doc["bundles"].size(), 2u);
  EXPECT_EQ(doc["bundles"][0]["name"], "assets_a.oriel3d");
  EXPECT_EQ(doc["bundles"][0]["bytes"], int64_t(fs::file_size(out / "assets_a.oriel3d")));
  EXPECT_EQ(doc["bundles"][0]["hash"].get<std::string>().size(), 8u);
  EXPECT_EQ(doc["bundles"][1]["name"], "manifest.oriel3d");
  EXPECT_EQ(doc["removed"], nlohmann::json({"README.txt", "res", "ver"})) << "no --version: the old list would lie";
  EXPECT_FALSE(fs::exists(out / "README.txt"));

  // A negative version is refused, and nothing changes.
  text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(out) + " --version -5", &status);
  EXPECT_EQ(status, 2) << text;
  EXPECT_NE(text.find("--version: a version is 0 or more, not -5"), std::string::npos) << text;
  text = Vestra("pack " + Quote(dir_ / "missing") + " " + Quote(out), &status);
  EXPECT_EQ(status, 1) << text;
  EXPECT_TRUE(fs::exists(out / "assets_a.oriel3d")) << "a failed pack leaves the output as it was";
}

// inspect reads each kind of file without changing it; a damaged disk record is named and sets 5.
TEST_F(CommandsTest, InspectShowsVersionListsDisksAndBundles) {
  vestra::test::WriteFile(dir_ / "src/Assets/A/a.txt", "hello");
  const fs::path out = dir_ / "out";
  int status = -1;
  ASSERT_EQ((Vestra("pack " + Quote(dir_ / "src") + " " + Quote(out) + " --version 7", &status), status), 0);

  std::string text = Vestra("inspect " + Quote(out / "ver"), &status);
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("version list, version 7, 3 records"), std::string::npos) << text;
  EXPECT_NE(text.find("  assets_a.oriel3d "), std::string::npos) << text;

  text = Shell(std::string(VESTRA_EXECUTABLE) + " inspect --json " + Quote(out / "ver"), &status);
  nlohmann::json ver = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(ver.is_discarded()) << text;
  EXPECT_EQ(ver["version"], 7);
  ASSERT_EQ(ver["records"].size(), 3u);
  EXPECT_EQ(ver["records"][0]["name"], "res");
  EXPECT_EQ(ver["records"][0]["bytes"], int64_t(fs::file_size(out / "res")));

  text = Shell(std::string(VESTRA_EXECUTABLE) + " inspect --json " + Quote(out / "assets_a.oriel3d"), &status);
  nlohmann::json bundle = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(bundle.is_discarded()) << text;
  EXPECT_EQ(bundle["kind"], "bundle");
  ASSERT_EQ(bundle["assets"].size(), 1u);
  EXPECT_EQ(bundle["assets"][0]["name"], "Assets/A/a.txt");
  EXPECT_EQ(bundle["assets"][0]["bytes"], 5);

  text = Vestra("inspect " + Quote(out / "res"), &status);
  EXPECT_EQ(status, 0) << text;
  // One byte changed inside the last record.
  const std::string res = vestra::test::ReadFile(out / "res");
  std::string damaged = res;
  damaged[damaged.size() - 10] ^= 0x5a;
  vestra::test::WriteFile(out / "res", damaged);
  text = Shell(std::string(VESTRA_EXECUTABLE) + " inspect --json " + Quote(out / "res"), &status);
  EXPECT_EQ(status, 5) << text;
  nlohmann::json disk = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(disk.is_discarded()) << text;
  ASSERT_EQ(disk["records"].size(), 2u);
  EXPECT_EQ(disk["records"][0]["ok"], true);
  EXPECT_EQ(disk["records"][1]["name"], "manifest.oriel3d");
  EXPECT_EQ(disk["records"][1]["ok"], false);
  EXPECT_EQ(disk["damaged"], 1);
  EXPECT_EQ(vestra::test::ReadFile(out / "res"), damaged) << "inspect changes nothing";

  vestra::test::WriteFile(dir_ / "notes.txt", "plain text");
  text = Vestra("inspect " + Quote(dir_ / "notes.txt"), &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(text.find("pass --as ver, res or bundle"), std::string::npos) << text;
  text = Vestra("inspect --as ver " + Quote(dir_ / "notes.txt"), &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(text.find("cannot be read as a \"ver\" file"), std::string::npos) << text;
}

// The chain a game team runs: build-scripts compiles and encrypts the C# sources into the game's
// resource folder, pack publishes it, and the player's launcher decrypts and runs it.
TEST_F(CommandsTest, BuildScriptsMakesAnAssemblyTheLauncherRuns) {
  int status = -1;
  const fs::path work = dir_ / "work";
  // The demo's game folder and player application, built with a key of its own; this game's
  // scripts and scene are the feature tour in tools/demo/ (one ClassBind value of each kind, a
  // routine, an await), with its welcome text.
  std::string text = Vestra("demo --ui lines --seconds 0.1 --work " + Quote(work) + " </dev/null", &status);
  ASSERT_EQ(status, 0) << text;
  const fs::path game = work / "v1/Game";
  vestra::test::WriteFile(dir_ / "scripts/Game.cs", vestra::test::ReadFile(VESTRA_DEMO_GAME_SOURCE));
  vestra::test::WriteFile(game / "Assets/HotUpdateResources/Scene/Game.scene",
                          vestra::test::ReadFile(VESTRA_DEMO_GAME_SCENE));
  vestra::test::WriteFile(game / "Assets/HotUpdateResources/TextAsset/Welcome.txt", "Welcome to the demo game.\n");

  // Keys AES cannot take are refused, saying which it takes; a compile error shows mcs's message.
  text = Vestra("build-scripts " + Quote(dir_ / "scripts") + " " + Quote(game) + " --key 12345", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(text.find("the key has 5 bytes; AES takes keys of 16, 24 or 32 bytes"), std::string::npos) << text;
  text = Vestra("build-scripts " + Quote(dir_ / "scripts") + " " + Quote(game), &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(text.find("pass the key of the script assembly with --key or --key-file"), std::string::npos) << text;
  vestra::test::WriteFile(dir_ / "broken/Bad.cs", "class Bad { void F() { Missing(); } }");
  text = Vestra("build-scripts " + Quote(dir_ / "broken") + " " + Quote(game) + " --key 0123456789abcdef", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(text.find("error CS0103"), std::string::npos) << text;
  EXPECT_NE(text.find("mcs failed (exit 1)"), std::string::npos) << text;

  const std::string key = "Scripts-Key-0123456789-AES-256!!";  // 32 bytes
  vestra::test::WriteFile(dir_ / "key.txt", key + "\n");
  text = Vestra("build-scripts " + Quote(dir_ / "scripts") + " " + Quote(game) + " --key-file " +
                    Quote(dir_ / "key.txt") + " --debug",
                &status);
  ASSERT_EQ(status, 0) << text;
  EXPECT_EQ(text.find(key), std::string::npos) << "the key is never printed";
  EXPECT_TRUE(fs::exists(game / "Assets/HotUpdateResources/Dll/HotUpdateScripts.mdb.bytes"));
  text = Vestra("pack " + Quote(game) + " " + Quote(work / "server/hot/DLC/Linux") + " --version 2", &status);
  ASSERT_EQ(status, 0) << text;

  vestra::test::TestServer server;
  server.ServeDirectory(work / "server");
  const std::string play = "play --app " + Quote(work / "app") + " --platform LinuxPlayer --base-url " +
                           server.Url("/hot/DLC/") + " --game-scene Game.scene --scripts --ui lines --game-seconds 0.3 "
                           "--timeout 60 </dev/null";
  text = Vestra(play + " --data " + Quote(dir_ / "data1") + " --key " + key, &status);
  EXPECT_EQ(status, 0) << text;
  // In this order: the hand-over, the script's entry points, the behaviours' values and first
  // frames, the native behaviour's frames.
  size_t at = 0;
  for (const char* line : {"Handing over to the game scene 'Game.scene'.\n",
                           "[Vestra] SetupGame: the downloaded script assembly runs in domain \"Scripts 1\"\n",
                           "[Vestra] SetupGame: level 1 prepared\n",
                           "[Vestra] Spinner: received speed 2.5, title \"Explorer\", loud True, world \"World\", radar on "
                           "\"World\", welcome \"Welcome\"\n",
                           "[Vestra] RunGame: the game is running (6765 is the 20th Fibonacci number)\n",
                           "[Vestra] Spinner: frame 1 on \"Player\"\n", "[Vestra] Spinner: frame 3 on \"Player\"\n"}) {
    size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << "'" << line << "' after offset " << at << "\n--- output:\n" << text;
    at = found;
  }
  // The demo's own key no longer opens the game.
  text = Vestra(play + " --data " + Quote(dir_ / "data2") + " --key Not-The-Key-1234", &status);
  EXPECT_EQ(status, 3) << text;

  // The installed script bundle is damaged: the load fails its check and says so (not a hint about
  // the key), and the next start fetches it again and runs the game.
  text = Vestra("inspect --json " + Quote(dir_ / "data1/DLC/res"), &status);
  ASSERT_EQ(status, 0) << text;
  int64_t middle = -1;  // of the bundle: inside the assembly's bytes (the symbols are the small last asset)
  const nlohmann::json installed = nlohmann::json::parse(text);
  for (const auto& r : installed["records"])
    if (r["name"] == "assets_hotupdateresources_dll.oriel3d") middle = r["offset"].get<int64_t>() + r["bytes"].get<int64_t>() / 2;
  ASSERT_GT(middle, 0) << text;
  std::string res = vestra::test::ReadFile(dir_ / "data1/DLC/res");
  res[size_t(middle)] ^= 0x11;
  vestra::test::WriteFile(dir_ / "data1/DLC/res", res);
  text = Vestra(play + " --data " + Quote(dir_ / "data1") + " --key " + key, &status);
  EXPECT_EQ(status, 5) << text;
  EXPECT_NE(text.find("vestra play: the game's script assembly did not load: local resources failed their checks ("),
            std::string::npos) << text;
  EXPECT_NE(text.find("the next start downloads them again"), std::string::npos) << text;
  text = Vestra(play + " --data " + Quote(dir_ / "data1") + " --key " + key, &status);
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("Repair: assets_hotupdateresources_dll.oriel3d failed its checks when it was loaded"),
            std::string::npos) << text;
  EXPECT_NE(text.find("[Vestra] SetupGame: the downloaded script assembly runs"), std::string::npos) << text;
}

TEST_F(CommandsTest, KeygenMakesKeysAesTakes) {
  int status = -1;
  for (int length : {16, 24, 32}) {
    std::string key = Vestra("keygen --length " + std::to_string(length), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(key.size(), size_t(length) + 1) << key;
  }
  std::string text = Vestra("keygen --length 20", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(text.find("AES takes keys of 16, 24 or 32 bytes"), std::string::npos) << text;
}

}  // namespace
