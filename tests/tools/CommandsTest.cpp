// The commands that prepare a release, run as a user runs them: `vestra pack` (stale bundles
// removed, the output replaced whole, --json), `vestra inspect`, `vestra keygen` and
// `vestra build-scripts`.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/NginxServer.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServer.h"

namespace {

namespace fs = std::filesystem;

using vestra::test::Quote;
using vestra::test::Shell;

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

// A release is served by a web server running as another user: the output folder and its files
// get the modes a plain mkdir and a plain file write give under the user's umask (the temporary
// folder the pack writes into is no private 0700 one), on a first pack and through the swap.
TEST_F(CommandsTest, PackGivesTheOutputTheModesOfTheUmask) {
  vestra::test::WriteFile(dir_ / "src/Assets/A/a.txt", "a");
  vestra::test::WriteFile(dir_ / "src/Assets/B/b.txt", "b");
  vestra::test::WriteFile(dir_ / "src/pack.json", R"({"bundles": [{"name": "ui/hd.oriel3d", "include": ["Assets/B"]}]})");
  auto octal = [](unsigned m) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", m);
    return std::string(text);
  };
  auto mode = [&](const fs::path& p) {
    struct stat st {};
    return octal(::stat(p.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u);
  };
  for (const unsigned mask : {022u, 027u, 002u}) {
    const fs::path out = dir_ / ("site" + octal(mask)) / "hot/DLC/Linux";
    for (int round = 1; round <= 2; ++round) {  // the second pack goes through the swap
      SCOPED_TRACE("umask " + octal(mask) + ", pack " + std::to_string(round));
      int status = -1;
      std::string text = Shell("umask " + octal(mask) + " && " + VESTRA_EXECUTABLE + " pack " +
                                   Quote(dir_ / "src") + " " + Quote(out) + " --version " + std::to_string(round) + " 2>&1",
                               &status);
      ASSERT_EQ(status, 0) << text;
      EXPECT_EQ(mode(out), octal(0777u & ~mask)) << out;
      int files = 0;
      for (const auto& entry : fs::recursive_directory_iterator(out)) {
        if (entry.is_directory()) {
          EXPECT_EQ(mode(entry.path()), octal(0777u & ~mask)) << entry.path();
        } else if (entry.is_regular_file()) {
          EXPECT_EQ(mode(entry.path()), octal(0666u & ~mask)) << entry.path();
          ++files;
        }
      }
      EXPECT_EQ(files, 5) << "two bundles, the manifest, ver and res";
    }
  }

  // nginx with the shipped site, its workers another user when the test runs as root, serves
  // what a pack under the usual umask wrote.
  if (!vestra::test::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed; run ./run setup";
  vestra::test::NginxServer nginx(dir_ / "site0022");
  httplib::Client client("127.0.0.1", nginx.port());
  for (const char* path : {"/hot/DLC/Linux/ver", "/hot/DLC/Linux/res", "/hot/DLC/Linux/ui/hd.oriel3d"}) {
    httplib::Result r = client.Get(path);
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200) << path << "\n" << nginx.ErrorLog();
  }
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
  EXPECT_NE(text.find("pass --as ver, res, bundle or sig"), std::string::npos) << text;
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
  // Packed over the release of the same version above (--allow-downgrade: the same number again).
  text = Vestra("pack " + Quote(game) + " " + Quote(work / "server/hot/DLC/Linux") + " --version 2 --allow-downgrade", &status);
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

// Every file below a folder and its content.
std::map<std::string, std::string> FilesOf(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).generic_string()] = vestra::test::ReadFile(entry.path());
  return files;
}

// The names whose content differs between two folders (or that only one has).
std::set<std::string> Differing(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::set<std::string> out;
  for (const auto& [name, content] : a)
    if (!b.count(name) || b.at(name) != content) out.insert(name);
  for (const auto& [name, content] : b)
    if (!a.count(name)) out.insert(name);
  return out;
}

// The same folder packs to the same bytes, whenever and wherever it is packed (no time stamps,
// no order of the file system, fixed compression settings, signatures that depend on the key
// and the message only); one changed file changes its bundle, the manifest, the version list,
// the data file that holds them and the signature, and nothing else.
TEST_F(CommandsTest, PackWritesTheSameBytesForTheSameInput) {
  int status = -1;
  std::string text = Vestra("keygen --signing " + Quote(dir_ / "release.key"), &status);
  ASSERT_EQ(status, 0) << text;
  std::string lorem;
  for (int i = 0; i < 400; ++i) lorem += "line " + std::to_string(i) + " of a text that compresses well\n";
  vestra::test::WriteFile(dir_ / "src/Assets/A/a.txt", lorem);
  vestra::test::WriteFile(dir_ / "src/Assets/A/deep/er/c.json", "{\"x\": [1, 2, 3]}");
  vestra::test::WriteFile(dir_ / "src/Assets/B/b.txt", "b, version one");
  vestra::test::WriteFile(dir_ / "src/Assets/B/data.bytes", std::string(100000, 'z'));
  vestra::test::WriteFile(dir_ / "src/Assets/UI/hd/big.txt", lorem + lorem);
  vestra::test::WriteFile(dir_ / "src/pack.json", R"({"bundles": [{"name": "ui.hd", "include": ["Assets/UI/hd"], "deps": ["assets_a.oriel3d"]}]})");
  auto pack = [&](const fs::path& src, const fs::path& out) {
    std::string t = Vestra("pack " + Quote(src) + " " + Quote(out) + " --version 5 --allow-downgrade --sign " + Quote(dir_ / "release.key"),
                           &status);
    EXPECT_EQ(status, 0) << t;
    return FilesOf(out);
  };
  const auto first = pack(dir_ / "src", dir_ / "out1");
  ASSERT_TRUE(first.count("ver.sig"));
  ASSERT_TRUE(first.count("res"));
  ASSERT_EQ(first.size(), 8u);  // 4 bundles, the manifest, ver, res, ver.sig

  // Later, with the files touched, and from a copy of the folder somewhere else.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / "src"))
    if (entry.is_regular_file()) fs::last_write_time(entry.path(), fs::file_time_type::clock::now());
  EXPECT_TRUE(Differing(first, pack(dir_ / "src", dir_ / "out2")).empty());
  fs::create_directories(dir_ / "elsewhere");
  fs::copy(dir_ / "src", dir_ / "elsewhere/copy", fs::copy_options::recursive);
  EXPECT_TRUE(Differing(first, pack(dir_ / "elsewhere/copy", dir_ / "out3")).empty());
  // Packed again into the same output (through the swap).
  EXPECT_TRUE(Differing(first, pack(dir_ / "src", dir_ / "out1")).empty());

  vestra::test::WriteFile(dir_ / "src/Assets/B/b.txt", "b, version two");
  EXPECT_EQ(Differing(first, pack(dir_ / "src", dir_ / "out4")),
            (std::set<std::string>{"assets_b.oriel3d", "manifest.oriel3d", "ver", "res", "ver.sig"}));
}

// -j sets the threads that read and compress: the output is the same bytes for any count, and a
// count below 1 is refused with what is wrong.
TEST_F(CommandsTest, PackJobsGiveTheSameBytes) {
  int status = -1;
  std::string words;
  for (int i = 0; i < 3000; ++i) words += "word " + std::to_string(i % 97) + " ";
  for (int i = 0; i < 30; ++i) {
    vestra::test::WriteFile(dir_ / ("src/Assets/A/t" + std::to_string(i) + ".txt"), words.substr(size_t(i) * 100));
    std::string noise(20000 + i, '\0');
    for (size_t k = 0; k < noise.size(); ++k) noise[k] = char((k * 2654435761u + unsigned(i)) >> 13);
    vestra::test::WriteFile(dir_ / ("src/Assets/B/n" + std::to_string(i) + ".bin"), noise);
  }
  std::map<std::string, std::string> first;
  int run = 0;
  for (const char* jobs : {"", " -j 1", " -j 3", " --jobs 16"}) {
    const fs::path out = dir_ / ("out" + std::to_string(run++));
    std::string text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(out) + " --version 2" + jobs, &status);
    ASSERT_EQ(status, 0) << jobs << ": " << text;
    const auto files = FilesOf(out);
    if (first.empty()) {
      first = files;
      EXPECT_EQ(first.size(), 5u);  // 2 bundles, the manifest, ver, res
    } else {
      EXPECT_TRUE(Differing(first, files).empty()) << jobs;
    }
  }
  for (const char* jobs : {"0", "-2", "many"}) {
    std::string text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(dir_ / "refused") + " -j " + jobs, &status);
    EXPECT_EQ(status, 2) << jobs;
    EXPECT_NE(text.find(std::string("--jobs: a thread count is a whole number of 1 or more, not ") + jobs), std::string::npos)
        << text;
    EXPECT_FALSE(fs::exists(dir_ / "refused")) << jobs;
  }
}

// mcs writes the same assembly for the same sources (its module id comes from the content, its
// time stamp is 0), and AES in ECB mode has no random part: the encrypted script assembly is the
// same bytes every time, so an unchanged script folder does not make a new download.
TEST_F(CommandsTest, BuildScriptsWritesTheSameBytesForTheSameSources) {
  vestra::test::WriteFile(dir_ / "scripts/Game.cs", "public class Game { public static int Rounds() { return 3; } }\n");
  vestra::test::WriteFile(dir_ / "scripts/Rules/Deck.cs", "namespace Rules { public class Deck { public int Count = 52; } }\n");
  const std::string key = "0123456789abcdef0123456789abcdef";
  int status = -1;
  std::map<std::string, std::string> builds[3];
  for (int i = 0; i < 3; ++i) {
    if (i == 2) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const fs::path game = dir_ / ("game" + std::to_string(i));
    std::string text = Vestra("build-scripts " + Quote(dir_ / "scripts") + " " + Quote(game) + " --key " + key + " --debug", &status);
    ASSERT_EQ(status, 0) << text;
    builds[i] = FilesOf(game);
  }
  ASSERT_EQ(builds[0].size(), 2u);
  EXPECT_TRUE(Differing(builds[0], builds[1]).empty());
  EXPECT_TRUE(Differing(builds[0], builds[2]).empty());
}

// play --scripts exits 3 whenever the game's scripts cannot run, saying what is missing and what
// to do, and never hands over with 0: the managed API is missing (refused before the update
// pass), or the assembly loads but an assembly it references is nowhere the runtime looks (the
// start sequence throws). With the reference beside the managed API the same game runs.
TEST_F(CommandsTest, PlayWithScriptsExitsThreeWhenTheScriptsCannotRun) {
  int status = -1;
  vestra::test::WriteFile(dir_ / "extra/Extra.cs",
                          "namespace Extra { public static class Greeting { public static string Text() { return \"hello from Extra\"; } } }\n");
  std::string text = Shell("mcs -nologo -target:library -out:" + Quote(dir_ / "extra/Extra.dll") + " " +
                               Quote(dir_ / "extra/Extra.cs") + " 2>&1", &status);
  ASSERT_EQ(status, 0) << text;
  vestra::test::WriteFile(dir_ / "scripts/Program.cs",
                          "namespace HotUpdateScripts {\n"
                          "  public static class Program {\n"
                          "    public static void SetupGame() { Vestra.Core.Log.Print(\"SetupGame: \" + Extra.Greeting.Text()); }\n"
                          "    public static void RunGame() { Vestra.Core.Log.Print(\"RunGame: the game runs\"); }\n"
                          "  }\n"
                          "}\n");
  const fs::path game = dir_ / "game";
  vestra::test::WriteFile(game / "Assets/HotUpdateResources/Scene/Game.scene", "{\"version\": 1, \"objects\": []}\n");
  const std::string key = "0123456789abcdef";
  text = Vestra("build-scripts " + Quote(dir_ / "scripts") + " " + Quote(game) + " --key " + key + " -r " +
                    Quote(dir_ / "extra/Extra.dll"),
                &status);
  ASSERT_EQ(status, 0) << text;
  text = Vestra("pack " + Quote(game) + " " + Quote(dir_ / "site/hot/DLC/Linux") + " --version 1", &status);
  ASSERT_EQ(status, 0) << text;
  fs::create_directories(dir_ / "empty");
  fs::create_directories(dir_ / "managed");
  fs::copy_file(VESTRA_MANAGED_DLL, dir_ / "managed/Vestra.Engine.dll");
  fs::copy_file(dir_ / "extra/Extra.dll", dir_ / "managed/Extra.dll");

  vestra::test::TestServer server;
  server.ServeDirectory(dir_ / "site");
  const struct {
    const char* name;
    std::string environment;  // before the command
    int exit;
    std::vector<std::string> lines;
    bool handsOver;
  } cases[] = {
      {"no managed API", "VESTRA_MANAGED_DIR=" + Quote(dir_ / "empty"), 3,
       {"vestra play: the managed API " + (dir_ / "empty/Vestra.Engine.dll").string() +
            " is missing; the game's scripts are compiled against it and cannot run without it. VESTRA_MANAGED_DIR "
            "names " + (dir_ / "empty").string() + ": set it to the folder that holds Vestra.Engine.dll"},
       false},
      {"a referenced assembly is nowhere", "", 3,
       {"vestra play: the game's scripts did not start: System.IO.FileNotFoundException: Could not load file or "
        "assembly 'Extra, ",
        "the runtime looks for the assemblies the scripts reference in "},
       true},
      {"the referenced assembly beside the managed API", "VESTRA_MANAGED_DIR=" + Quote(dir_ / "managed"), 0,
       {"[Vestra] SetupGame: hello from Extra", "[Vestra] RunGame: the game runs"}, true},
  };
  int run = 0;
  for (const auto& c : cases) {
    for (const char* ui : {"lines", "json"}) {
      SCOPED_TRACE(std::string(c.name) + ", --ui " + ui);
      const std::string play = c.environment + " " + VESTRA_EXECUTABLE + " play --platform LinuxPlayer --base-url " +
                               server.Url("/hot/DLC/") + " --game-scene Game.scene --scripts --key " + key +
                               " --game-seconds 0.2 --timeout 60 --ui " + ui + " --data " +
                               Quote(dir_ / ("data" + std::to_string(run++))) + " </dev/null";
      if (std::string(ui) == "lines") {
        text = Shell(play + " 2>&1", &status);
        EXPECT_EQ(status, c.exit) << text;
        for (const std::string& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n--- output:\n" << text;
        EXPECT_EQ(text.find("Handing over to the game scene") != std::string::npos, c.handsOver) << text;
        continue;
      }
      // --json: standard output holds events only, the last one the result.
      text = Shell(play + " 2>/dev/null", &status);
      EXPECT_EQ(status, c.exit) << text;
      const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
      const nlohmann::json result = nlohmann::json::parse(last, nullptr, false);
      ASSERT_FALSE(result.is_discarded()) << text;
      EXPECT_EQ(result["event"], "result") << last;
      EXPECT_EQ(result["exit"], c.exit) << last;
      EXPECT_EQ(result["result"], c.exit == 0 ? "handed-over" : "script-load-failed") << last;
      if (c.exit != 0) {
        const std::string said = c.lines[0].substr(std::string("vestra play: ").size());
        EXPECT_NE(result.value("message", "").find(said), std::string::npos) << last;
      }
    }
  }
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

// A publisher's key pair and a signed release, as a team runs them: keygen --signing, pack
// --sign (also with an encrypted key), inspect of the signature; the private key's text never
// appears in any output.
TEST_F(CommandsTest, KeygenSigningPackSignAndInspectTheSignature) {
  int status = -1;
  const fs::path key = dir_ / "keys/release.key";
  fs::create_directories(key.parent_path());
  std::string text = Vestra("keygen --signing " + Quote(key), &status);
  ASSERT_EQ(status, 0) << text;
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string privatePem = vestra::test::ReadFile(key);
  const std::string body = privatePem.substr(privatePem.find('\n') + 1, 40);  // of the key's base64
  EXPECT_EQ(text.find(body), std::string::npos) << "the private key is never printed";
  EXPECT_NE(text.find("wrote the public key " + key.string() + ".pub"), std::string::npos) << text;
  const size_t at = text.find("key id     ");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string keyId = text.substr(at + 11, 64);

  text = Vestra("keygen --signing " + Quote(key), &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(text.find("exists already; a signing key is never replaced"), std::string::npos) << text;
  EXPECT_EQ(vestra::test::ReadFile(key), privatePem);
  text = Vestra("keygen --passphrase-file " + Quote(dir_ / "x"), &status);
  EXPECT_EQ(status, 2) << text;

  vestra::test::WriteFile(dir_ / "src/Assets/A/a.txt", "hello");
  const fs::path out = dir_ / "site/hot/DLC/Linux";
  text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(out) + " --sign " + Quote(key), &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(text.find("--sign needs --version: the signature covers the version list"), std::string::npos) << text;
  text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(out) + " --version 3 --sign " + Quote(dir_ / "none.key"), &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(text.find("cannot read the signing key"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(out)) << "a key that cannot be used stops the pack before it writes anything";

  text = Shell(std::string(VESTRA_EXECUTABLE) + " pack " + Quote(dir_ / "src") + " " + Quote(out) +
                   " --version 3 --json --sign " + Quote(key),
               &status);
  ASSERT_EQ(status, 0) << text;
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << text;
  EXPECT_EQ(doc["signature"]["name"], "ver.sig");
  EXPECT_EQ(doc["signature"]["keyId"], keyId);
  EXPECT_EQ(doc["signature"]["files"], 3);
  EXPECT_EQ(doc["signature"]["bytes"], int64_t(fs::file_size(out / "ver.sig")));

  text = Vestra("inspect " + Quote(out / "ver.sig") + " --public-key " + Quote(fs::path(key.string() + ".pub")), &status);
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("version list signature (Ed25519), version 3, 3 files"), std::string::npos) << text;
  EXPECT_NE(text.find("key id  " + keyId), std::string::npos) << text;
  EXPECT_NE(text.find("(the ver beside it matches)"), std::string::npos) << text;
  EXPECT_NE(text.find("verified: the key signed this list"), std::string::npos) << text;
  std::string ver = vestra::test::ReadFile(out / "ver");
  ver[0] = 4;
  vestra::test::WriteFile(out / "ver", ver);
  text = Vestra("inspect " + Quote(out / "ver.sig") + " --public-key " + Quote(fs::path(key.string() + ".pub")), &status);
  EXPECT_EQ(status, 5) << text;
  EXPECT_NE(text.find("(the ver beside it does NOT match)"), std::string::npos) << text;
  EXPECT_NE(text.find("REFUSED: the version list does not match its signature"), std::string::npos) << text;

  // An unsigned pack removes the signature of the earlier one: it would not match the new list.
  // (--allow-downgrade: the list changed above says version 4.)
  text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(out) + " --version 4 --allow-downgrade", &status);
  ASSERT_EQ(status, 0) << text;
  EXPECT_NE(text.find("removed ver.sig (stale: not in this pack)"), std::string::npos) << text;

  // An encrypted key needs its passphrase, which is read from a file.
  vestra::test::WriteFile(dir_ / "pass.txt", "a long passphrase\n");
  const fs::path locked = dir_ / "keys/locked.key";
  text = Vestra("keygen --signing " + Quote(locked) + " --passphrase-file " + Quote(dir_ / "pass.txt"), &status);
  ASSERT_EQ(status, 0) << text;
  EXPECT_NE(vestra::test::ReadFile(locked).find("ENCRYPTED PRIVATE KEY"), std::string::npos);
  EXPECT_EQ(text.find("a long passphrase"), std::string::npos);
  text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(out) + " --version 5 --sign " + Quote(locked), &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(text.find("is encrypted: pass its passphrase with --passphrase-file"), std::string::npos) << text;
  text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(out) + " --version 5 --sign " + Quote(locked) +
                    " --passphrase-file " + Quote(dir_ / "pass.txt"),
                &status);
  EXPECT_EQ(status, 0) << text;
  EXPECT_EQ(text.find("a long passphrase"), std::string::npos);
}

// Changing keys as a team does it: a second key pair, the old key's endorsement of it (never
// replaced), a release signed by the new key that carries the endorsement and revokes a key,
// inspected with the old public key; what no player could follow is refused before packing.
TEST_F(CommandsTest, EndorseAndPackAReleaseThatChangesKeys) {
  int status = -1;
  const fs::path oldKey = dir_ / "keys/release.key", newKey = dir_ / "keys/release-2.key";
  const auto idOf = [&](const fs::path& key) {
    const std::string text = Vestra("keygen --signing " + Quote(key), &status);
    const size_t at = text.find("key id     ");
    return at == std::string::npos ? std::string() : text.substr(at + 11, 64);
  };
  const std::string oldId = idOf(oldKey), newId = idOf(newKey), leakedId = idOf(dir_ / "keys/leaked.key");
  ASSERT_EQ(newId.size(), 64u);
  const fs::path endorsement = dir_ / "keys/release-to-2.endorsement";
  std::string text = Vestra("endorse --key " + Quote(oldKey) + " --next " + Quote(fs::path(newKey.string() + ".pub")) +
                                " -o " + Quote(endorsement),
                            &status);
  ASSERT_EQ(status, 0) << text;
  EXPECT_NE(text.find("the key " + oldId + " endorses the key " + newId), std::string::npos) << text;
  const std::string written = vestra::test::ReadFile(endorsement);
  text = Vestra("endorse --key " + Quote(oldKey) + " --next " + Quote(fs::path(newKey.string() + ".pub")) + " -o " +
                    Quote(endorsement),
                &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(text.find("exists already; an endorsement is never replaced"), std::string::npos) << text;
  EXPECT_EQ(vestra::test::ReadFile(endorsement), written);
  text = Vestra("endorse --key " + Quote(oldKey) + " --next " + Quote(dir_ / "none.pub") + " -o " + Quote(dir_ / "x"), &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(text.find("--next " + (dir_ / "none.pub").string() + ": neither a public key file"), std::string::npos) << text;

  vestra::test::WriteFile(dir_ / "src/Assets/A/a.txt", "hello");
  const fs::path out = dir_ / "site/hot/DLC/Linux";
  struct Refused {
    const char* what;
    std::string args;
    int status;
    std::string error;
  };
  const Refused refused[] = {
      {"an endorsement without --sign", " --endorsement " + Quote(endorsement), 2, "--endorsement and --revoke need --sign"},
      {"signed by the old key", " --sign " + Quote(oldKey) + " --endorsement " + Quote(endorsement), 1,
       "not the signing key " + oldId.substr(0, 16)},
      {"revoking the signing key", " --sign " + Quote(newKey) + " --revoke " + newId, 1, "revoke the key it is signed with"},
      {"a key id that is none", " --sign " + Quote(newKey) + " --revoke 12ab", 1, "--revoke 12ab: a key id is 64 hexadecimal digits"},
      {"an endorsement file that is none", " --sign " + Quote(newKey) + " --endorsement " + Quote(oldKey), 1,
       "it is not a key endorsement"},
  };
  for (const Refused& r : refused) {
    text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(out) + " --version 2" + r.args, &status);
    EXPECT_EQ(status, r.status) << r.what << ": " << text;
    EXPECT_NE(text.find(r.error), std::string::npos) << r.what << ": " << text;
    EXPECT_FALSE(fs::exists(out)) << r.what << ": nothing is packed";
  }

  text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(out) + " --version 2 --sign " + Quote(newKey) +
                    " --endorsement " + Quote(endorsement) + " --revoke " + Quote(dir_ / "keys/leaked.key.pub"),
                &status);
  ASSERT_EQ(status, 0) << text;
  EXPECT_EQ(vestra::test::ReadFile(out / "ver.sig")[4], 2);
  text = Vestra("inspect " + Quote(out / "ver.sig") + " --public-key " + Quote(fs::path(oldKey.string() + ".pub")), &status);
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("key id  " + newId), std::string::npos) << text;
  EXPECT_NE(text.find("revokes  " + leakedId), std::string::npos) << text;
  EXPECT_NE(text.find("endorses " + newId + " (by " + oldId + ")"), std::string::npos) << text;
  EXPECT_NE(text.find("verified: the key " + newId.substr(0, 16) + "... signed this list, and the given key endorses it"),
            std::string::npos)
      << text;
  text = Shell(std::string(VESTRA_EXECUTABLE) + " inspect --json " + Quote(out / "ver.sig"), &status);
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << text;
  EXPECT_EQ(doc["revoked"], nlohmann::json::array({leakedId}));
  EXPECT_EQ(doc["endorsements"][0]["signer"], oldId);
  EXPECT_EQ(doc["endorsements"][0]["keyId"], newId);
  // The next release changes no key: format 1, verified by the new key alone.
  text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(out) + " --version 3 --sign " + Quote(newKey), &status);
  ASSERT_EQ(status, 0) << text;
  EXPECT_EQ(vestra::test::ReadFile(out / "ver.sig")[4], 1);
  text = Vestra("inspect " + Quote(out / "ver.sig") + " --public-key " + Quote(fs::path(oldKey.string() + ".pub")), &status);
  EXPECT_EQ(status, 5) << text;
  EXPECT_NE(text.find("REFUSED: it was signed with another key"), std::string::npos) << text;
}

// pack over an output of the same or a higher version: refused without --allow-downgrade (players
// that take any list would go back, or keep the old content), the output left as it was.
TEST_F(CommandsTest, PackRefusesAVersionAtOrBelowTheOneItReplaces) {
  vestra::test::WriteFile(dir_ / "src/Assets/A/a.txt", "a");
  const fs::path out = dir_ / "site/hot/DLC/Linux";
  int status = -1;
  ASSERT_EQ((Vestra("pack " + Quote(dir_ / "src") + " " + Quote(out) + " --version 6", &status), status), 0);
  const std::string six = vestra::test::ReadFile(out / "ver");
  struct Case {
    const char* what;
    std::string options;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"the same version", "--version 6", 1, "version 6 is the version 6 that "},
      {"a lower version", "--version 2", 1, "version 2 is below the version 6 that "},
      {"a lower version, allowed", "--version 2 --allow-downgrade", 0, "warning: version 2 is below the version 6"},
      {"a higher version", "--version 7", 0, "version 7: wrote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = vestra::test::ReadFile(out / "ver");
    std::string text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(out) + " " + c.options, &status);
    EXPECT_EQ(status, c.status) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << c.says << "\n" << text;
    if (c.status != 0) {
      EXPECT_NE(text.find("or --allow-downgrade to write it anyway"), std::string::npos) << text;
      EXPECT_EQ(vestra::test::ReadFile(out / "ver"), before) << "a refused pack leaves the output as it was";
    }
  }
}

// What -q leaves of each command's output, and the bundle table's columns.
TEST_F(CommandsTest, QuietLeavesTheResultAndTheTableIsAligned) {
  vestra::test::WriteFile(dir_ / "src/Assets/A/a.txt", "a");
  vestra::test::WriteFile(dir_ / "src/Assets/LongerFolderName/b.txt", std::string(612, 'b'));
  int status = -1;
  std::string text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(dir_ / "out") + " --version 1 --no-compress", &status);
  ASSERT_EQ(status, 0) << text;
  std::vector<size_t> columns;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("  ")) columns.push_back(line.find(" bytes"));
  ASSERT_EQ(columns.size(), 3u) << text;  // two bundles and the manifest
  EXPECT_EQ(columns[0], columns[1]) << text;
  EXPECT_EQ(columns[1], columns[2]) << text;
  EXPECT_EQ(text.find(".00B)"), std::string::npos) << "sizes have real decimals\n" << text;
  text = Vestra("-q pack " + Quote(dir_ / "src") + " " + Quote(dir_ / "out") + " --version 2", &status);
  ASSERT_EQ(status, 0) << text;
  EXPECT_NE(text.find("packed 2 assets into 2 bundles"), std::string::npos) << text;
  EXPECT_NE(text.find("version 2: wrote"), std::string::npos) << text;
  EXPECT_EQ(text.find(" bytes  "), std::string::npos) << "no table with -q\n" << text;

  // build-scripts -q: the result line, and the compiler's messages only when it fails.
  vestra::test::WriteFile(dir_ / "scripts/Good.cs", "public class Good { }\n");
  const std::string key = " --key Scripts-Key-0123456789-AES-256!!";
  text = Vestra("-q build-scripts " + Quote(dir_ / "scripts") + " " + Quote(dir_ / "game") + key, &status);
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("wrote "), std::string::npos) << text;
  EXPECT_EQ(text.find("compiling"), std::string::npos) << text;
  vestra::test::WriteFile(dir_ / "scripts/Bad.cs", "class Bad { int x = y; }\n");
  text = Vestra("-q build-scripts " + Quote(dir_ / "scripts") + " " + Quote(dir_ / "game") + key, &status);
  EXPECT_EQ(status, 1) << text;
  EXPECT_NE(text.find("error CS0103"), std::string::npos) << "a failure shows mcs's messages\n" << text;
}

// Help and usage errors: each command's help has its own exit codes; a usage error names the
// command and points at --help once; a misspelt command gets a suggestion; bash completion.
TEST_F(CommandsTest, HelpAndUsageErrorsSpeakForTheCommand) {
  int status = -1;
  std::string text = Vestra("keygen --help", &status);
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("  2    usage"), std::string::npos) << text;
  EXPECT_EQ(text.find("play --timeout"), std::string::npos) << "keygen never times out\n" << text;
  text = Vestra("play --help", &status);
  EXPECT_NE(text.find("  7    play --timeout elapsed"), std::string::npos) << text;
  EXPECT_NE(text.find("--key-file"), std::string::npos) << text;

  struct Case {
    std::string args;
    const char* says;
  };
  const Case cases[] = {
      {"pack", "vestra pack: folder is required"},
      {"serve " + Quote(dir_.path()) + " --port 99999", "vestra serve: --port: Value 99999 not in range"},
      {"inspect --as nothing x", "vestra inspect: --as: nothing not in {ver,res,bundle,sig"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    text = Vestra(c.args, &status);
    EXPECT_EQ(status, 2) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << c.says << "\n" << text;
    size_t runs = 0;
    for (size_t at = text.find("Run with --help"); at != std::string::npos; at = text.find("Run with --help", at + 1)) ++runs;
    EXPECT_EQ(runs, 1u) << text;
  }
  const std::pair<const char*, const char*> misspelt[] = {{"plya", "Did you mean 'vestra play'?"},
                                                          {"inspct", "Did you mean 'vestra inspect'?"},
                                                          {"build", "Did you mean 'vestra build-scripts'?"}};
  for (const auto& [word, says] : misspelt) {
    text = Vestra(word, &status);
    EXPECT_EQ(status, 2) << text;
    EXPECT_NE(text.find(says), std::string::npos) << says << "\n" << text;
  }
  text = Vestra("xyzzy", &status);
  EXPECT_EQ(text.find("Did you mean"), std::string::npos) << text;

  // The completion script is valid bash and offers every command and its options.
  text = Shell(std::string(VESTRA_EXECUTABLE) + " completion bash > " + Quote(dir_ / "vestra.bash") + " && bash -n " +
                   Quote(dir_ / "vestra.bash") + " 2>&1",
               &status);
  EXPECT_EQ(status, 0) << text;
  const std::string script = vestra::test::ReadFile(dir_ / "vestra.bash");
  for (const char* word : {"complete -o filenames -F _vestra vestra", "build-scripts", "--allow-downgrade", "--key-file",
                           "--fail-on-script-error", "--log"})
    EXPECT_NE(script.find(word), std::string::npos) << word;
  text = Shell("bash -c " + Quote(". " + (dir_ / "vestra.bash").string() +
                                  "; COMP_WORDS=(vestra pack --allow); COMP_CWORD=2; _vestra; echo ${COMPREPLY[@]}"),
               &status);
  EXPECT_EQ(text, "--allow-downgrade\n");
}

// keygen --signing into a folder that does not exist yet makes it (for the owner only); a
// relative path is the working directory's.
TEST_F(CommandsTest, KeygenMakesTheFolderOfTheSigningKey) {
  int status = -1;
  std::string text = Shell("cd " + Quote(dir_.path()) + " && " + VESTRA_EXECUTABLE + " keygen --signing keys/release.key 2>&1", &status);
  ASSERT_EQ(status, 0) << text;
  EXPECT_TRUE(fs::exists(dir_ / "keys/release.key"));
  EXPECT_TRUE(fs::exists(dir_ / "keys/release.key.pub"));
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "keys").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_NE(text.find("made the folder"), std::string::npos) << text;
}

// A script that throws in its start method: the exception is shown once, with the file and line
// when the assembly was built with --debug; --fail-on-script-error turns it into exit 3.
TEST_F(CommandsTest, AScriptExceptionIsShownOnceWithItsLine) {
  int status = -1;
  const fs::path work = dir_ / "work";
  std::string text = Vestra("demo --ui lines --seconds 0.1 --work " + Quote(work) + " </dev/null", &status);
  ASSERT_EQ(status, 0) << text;
  fs::copy(work / "v1/Scripts", dir_ / "scripts", fs::copy_options::recursive);
  std::string table = vestra::test::ReadFile(dir_ / "scripts/Table.cs");
  const std::string start = "void OnStart()\n        {\n";
  const size_t at = table.find(start);
  ASSERT_NE(at, std::string::npos) << "the sample changed";
  table.insert(at + start.size(), "            throw new System.InvalidOperationException(\"boom in OnStart\");\n");
  vestra::test::WriteFile(dir_ / "scripts/Table.cs", table);
  vestra::test::WriteFile(dir_ / "key.txt", "Scripts-Key-0123456789-AES-256!!\n");
  const std::string key = " --key-file " + Quote(dir_ / "key.txt");
  text = Vestra("build-scripts " + Quote(dir_ / "scripts") + " " + Quote(work / "v1/Game") + key + " --debug", &status);
  ASSERT_EQ(status, 0) << text;
  text = Vestra("pack " + Quote(work / "v1/Game") + " " + Quote(work / "server/hot/DLC/Linux") + " --version 3", &status);
  ASSERT_EQ(status, 0) << text;
  vestra::test::TestServer server;
  server.ServeDirectory(work / "server");
  const std::string play = "play --app " + Quote(work / "app") + " --platform LinuxPlayer --base-url " +
                           server.Url("/hot/DLC/") + " --game-scene Game.scene --scripts --game-seconds 0.3 --timeout 60" +
                           key + " </dev/null";
  auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  text = Vestra(play + " --ui lines --data " + Quote(dir_ / "data1"), &status);
  EXPECT_EQ(status, 0) << "the game ran on\n" << text;
  EXPECT_EQ(count(text, "System.InvalidOperationException: boom in OnStart"), 1u) << text;
  EXPECT_NE(text.find("at HotUpdateScripts.Table.OnStart () "), std::string::npos) << text;
  EXPECT_NE(text.find("/Table.cs:"), std::string::npos) << "the symbols name the file and line\n" << text;

  text = Vestra(play + " --ui lines --fail-on-script-error --data " + Quote(dir_ / "data1"), &status);
  EXPECT_EQ(status, 3) << text;
  EXPECT_NE(text.find("vestra play: the game's scripts raised 1 exception (--fail-on-script-error); the first: "
                      "System.InvalidOperationException: boom in OnStart"),
            std::string::npos) << text;
  text = Shell(std::string(VESTRA_EXECUTABLE) + " " + play + " --json --fail-on-script-error --data " + Quote(dir_ / "data1") +
                   " 2>/dev/null",
               &status);
  EXPECT_EQ(status, 3) << text;
  const nlohmann::json result = nlohmann::json::parse(text.substr(text.rfind('\n', text.size() - 2) + 1), nullptr, false);
  ASSERT_FALSE(result.is_discarded()) << text;
  EXPECT_EQ(result["result"], "script-error") << text;
  EXPECT_EQ(result["exit"], 3) << text;
}

// The way a game team starts: `vestra init NAME`, then in the folder every command without flags
// (the project file names the folders, keys, platform and scene); previews with pack --dry-run
// and diff.
TEST_F(CommandsTest, AGameFolderFromInitBuildsPacksServesAndPlaysWithoutFlags) {
  int status = -1;
  const fs::path game = dir_ / "mygame";
  auto inGame = [&](const std::string& args) {
    return Shell("cd " + Quote(game) + " && " + VESTRA_EXECUTABLE + " " + args + " 2>&1 </dev/null", &status);
  };
  std::string text = Shell("cd " + Quote(dir_.path()) + " && " + VESTRA_EXECUTABLE + " init mygame 2>&1", &status);
  ASSERT_EQ(status, 0) << text;
  for (const char* file : {"vestra.json", "Scripts/Program.cs", "Scripts/Hello.cs", "Game/Assets/HotUpdateResources/Scene/Game.scene",
                           "key.txt", "keys/release.key", "keys/release.key.pub", ".gitignore"})
    EXPECT_TRUE(fs::exists(game / file)) << file;
  struct stat st {};
  ASSERT_EQ(::stat((game / "key.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the script key is the owner's";
  text = Shell("cd " + Quote(dir_.path()) + " && " + VESTRA_EXECUTABLE + " init mygame 2>&1", &status);
  EXPECT_EQ(status, 1) << text;
  EXPECT_NE(text.find("exists already and is not empty"), std::string::npos) << text;

  text = inGame("build-scripts");
  ASSERT_EQ(status, 0) << text;
  text = inGame("pack");
  ASSERT_EQ(status, 0) << text;
  EXPECT_NE(text.find("version 1: wrote " + (game / "site/hot/DLC/Linux/ver").string()), std::string::npos) << text;
  EXPECT_NE(text.find("signed: wrote"), std::string::npos) << "the project's signing key signs\n" << text;
  text = inGame("pack");
  ASSERT_EQ(status, 0) << text;
  EXPECT_NE(text.find("version 2: wrote"), std::string::npos) << "the next version\n" << text;

  {  // serve serves the project's site
    const fs::path out = dir_ / "serve.out";
    vestra::test::Process server(
        {"sh", "-c", "cd " + Quote(game) + " && exec " + VESTRA_EXECUTABLE + " serve --port 0 -q >" + Quote(out) + " 2>&1"});
    std::string served;
    for (int i = 0; i < 400 && served.find("serving") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      served = fs::exists(out) ? vestra::test::ReadFile(out) : std::string();
    }
    server.Signal(SIGTERM);
    server.Wait();
    EXPECT_NE(served.find("serving " + (game / "site").string() + " on http://127.0.0.1:"), std::string::npos) << served;
  }
  vestra::test::TestServer server;
  server.ServeDirectory(game / "site");
  text = inGame("play --base-url " + server.Url("/hot/DLC/") + " --ui lines --game-seconds 0.3 --timeout 60");
  EXPECT_EQ(status, 0) << text;
  for (const char* line : {"Updater: only version lists signed with the key", "Handing over to the game scene 'Game.scene'.\n",
                           "[Vestra] mygame: scripts loaded\n", "[Vestra] Hello: Hello from mygame, version 1\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n--- output:\n" << text;
  EXPECT_TRUE(fs::exists(game / "player/DLC/ver")) << "the project's data folder";

  // Previews: a changed text, before it is packed, and between what is installed and the site.
  vestra::test::WriteFile(game / "Game/Assets/HotUpdateResources/TextAsset/Greeting.txt", "Hello, version 3\n");
  const std::string before = vestra::test::ReadFile(game / "site/hot/DLC/Linux/ver");
  text = inGame("pack --dry-run");
  ASSERT_EQ(status, 0) << text;
  EXPECT_NE(text.find("(nothing written)"), std::string::npos) << text;
  EXPECT_NE(text.find("assets_hotupdateresources_textasset.oriel3d"), std::string::npos) << text;
  EXPECT_EQ(text.find("assets_hotupdateresources_dll.oriel3d"), std::string::npos) << "the scripts did not change\n" << text;
  EXPECT_NE(text.find("a player on version 2 downloads 2 of 4 files"), std::string::npos) << text;
  EXPECT_EQ(vestra::test::ReadFile(game / "site/hot/DLC/Linux/ver"), before) << "a dry run writes nothing";
  text = inGame("diff player/DLC site/hot/DLC/Linux --json");
  ASSERT_EQ(status, 0) << text;
  const nlohmann::json same = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(same.is_discarded()) << text;
  EXPECT_EQ(same["download"]["files"], 0) << text;
  EXPECT_EQ(same["total"]["files"], 4) << text;
  text = inGame("diff none site/hot/DLC/Linux");
  EXPECT_NE(text.find("downloads the data file \"res\" whole: "), std::string::npos) << text;
  text = inGame("diff nowhere site/hot/DLC/Linux");
  EXPECT_EQ(status, 1) << text;
  EXPECT_NE(text.find("vestra diff: nowhere holds no version list"), std::string::npos) << text;

  vestra::test::WriteFile(game / "vestra.json", "{\"port\": \"eighty\"}");
  text = inGame("pack");
  EXPECT_EQ(status, 1) << text;
  EXPECT_NE(text.find("\"port\" is a number from 0 to 65535"), std::string::npos) << text;
}

// inspect tells a file's kind by its content, names the records of a signature beside their
// digests, and shows the manifest's asset -> bundle map.
TEST_F(CommandsTest, InspectReadsKindsFromContentAndNamesWhatItShows) {
  vestra::test::WriteFile(dir_ / "src/Assets/A/a.txt", "a");
  vestra::test::WriteFile(dir_ / "src/Assets/B/b.txt", "b");
  const fs::path out = dir_ / "out";
  int status = -1;
  ASSERT_EQ((Vestra("keygen --signing " + Quote(dir_ / "release.key"), &status), status), 0);
  std::string text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(out) + " --version 2 --sign " + Quote(dir_ / "release.key"), &status);
  ASSERT_EQ(status, 0) << text;
  fs::copy_file(out / "ver", dir_ / "list.bin");
  fs::copy_file(out / "res", dir_ / "disk.bin");
  const std::pair<const char*, const char*> kinds[] = {{"list.bin", "version list, version 2"}, {"disk.bin", "virtual disk, "}};
  for (const auto& [name, says] : kinds) {
    text = Vestra("inspect " + Quote(dir_ / name), &status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find(says), std::string::npos) << name << "\n" << text;
  }
  text = Vestra("inspect " + Quote(out / "ver.sig"), &status);
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("record 0    res "), std::string::npos) << text;
  EXPECT_NE(text.find(" manifest.oriel3d "), std::string::npos) << text;
  text = Shell(std::string(VESTRA_EXECUTABLE) + " inspect --json " + Quote(out / "ver.sig"), &status);
  const nlohmann::json sig = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(sig.is_discarded()) << text;
  EXPECT_EQ(sig["records"][0]["name"], "res") << text;
  EXPECT_EQ(sig["records"][0]["sha256"], sig["files"][0]) << text;

  text = Vestra("inspect " + Quote(out / "manifest.oriel3d"), &status);
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("asset -> bundle:"), std::string::npos) << text;
  EXPECT_NE(text.find("  Assets/A/a.txt -> assets_a.oriel3d\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Assets/B/b.txt -> assets_b.oriel3d\n"), std::string::npos) << text;
  text = Shell(std::string(VESTRA_EXECUTABLE) + " inspect --json " + Quote(out / "manifest.oriel3d"), &status);
  const nlohmann::json manifest = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(manifest.is_discarded()) << text;
  EXPECT_EQ(manifest["manifest"]["assets"]["Assets/B/b.txt"], "assets_b.oriel3d") << text;
}

// diff counts a changed file that the new release's patch list has a patch for as that patch.
TEST_F(CommandsTest, DiffCountsAPatchInsteadOfTheWholeFile) {
  std::string bytes(64 << 10, '\0');
  std::mt19937 random(5);
  for (char& c : bytes) c = char(random());
  vestra::test::WriteFile(dir_ / "src/Assets/Big/big.bytes", bytes);
  vestra::test::WriteFile(dir_ / "src/Assets/Small/a.txt", "a");
  int status = -1;
  std::string text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(dir_ / "rel1") + " --version 1", &status);
  ASSERT_EQ(status, 0) << text;
  for (size_t i = 0; i < 16; ++i) bytes[bytes.size() / 2 + i] ^= 0x55;
  vestra::test::WriteFile(dir_ / "src/Assets/Big/big.bytes", bytes);
  text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(dir_ / "rel2") + " --version 2 --patch-from " + Quote(dir_ / "rel1"),
                &status);
  ASSERT_EQ(status, 0) << text;
  ASSERT_TRUE(fs::exists(dir_ / "rel2/ver.patches")) << text;
  text = Shell(std::string(VESTRA_EXECUTABLE) + " diff --json " + Quote(dir_ / "rel1") + " " + Quote(dir_ / "rel2"), &status);
  ASSERT_EQ(status, 0) << text;
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << text;
  bool patched = false;
  int64_t sum = 0;
  for (const auto& f : doc["files"]) {
    sum += f.contains("patchBytes") ? f["patchBytes"].get<int64_t>() : f["bytes"].get<int64_t>();
    if (f["name"] == "assets_big.oriel3d") {
      patched = true;
      EXPECT_EQ(f["change"], "patch") << text;
      EXPECT_LT(f["patchBytes"].get<int64_t>(), f["bytes"].get<int64_t>() / 4) << text;
    }
  }
  EXPECT_TRUE(patched) << text;
  EXPECT_EQ(doc["download"]["bytes"], sum) << "a patch counts its own bytes\n" << text;
  EXPECT_EQ(doc["patchList"], int64_t(fs::file_size(dir_ / "rel2/ver.patches"))) << text;
  text = Vestra("diff " + Quote(dir_ / "rel1") + " " + Quote(dir_ / "rel2"), &status);
  EXPECT_NE(text.find(" bytes  patch (instead of "), std::string::npos) << text;
  EXPECT_NE(text.find("and the patch list ver.patches, "), std::string::npos) << text;
}

}  // namespace
