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

// Fixture that gives each test its own folder tree and loopback server, then runs the real
// executable as a child process against them. Under dir_, "src" holds the assets, "server" the
// published release, "app" the installed application, and a data folder named by the test what the
// player has fetched. Tests steer a run through server faults, command options and changed release
// files, and judge it by exit code, output, files and the requests the server saw.
class PlayTest : public ::testing::Test {
 protected:
  // The order matters: the assets are written first, Pack turns them into bundles, and
  // BuildVersions lists those bundles as version 4, the number the tests look for in "Version: 4".
  void SetUp() override {
    // A release with one bundle of incompressible bytes, large enough to watch it download.
    std::string big(3 << 20, '\0');
    // The fixed seed gives the same bytes in each run. The sizes in the tests rest on them: 3 <<
    // 20 is 3145728 bytes, shown as 3.00MB, and a stall after 1 << 20 bytes stops at a third.
    // Compressible content would shrink the download and break those numbers.
    std::mt19937 random(7);
    for (char& c : big) c = char(random());
    vestra::test::WriteFile(dir_ / "src/Assets/Game/big.bytes", big);
    vestra::test::WriteFile(dir_ / "src/Assets/Game/hello.txt", "hello");
    platform::engine::ConsoleCapture quiet;
    auto packed = Tessel::Pack((dir_ / "src").string(), (dir_ / "server/hot/DLC/Linux").string());
    Tessel::Versions::BuildVersions((dir_ / "server/hot/DLC/Linux").string(), packed.bundles, 4);
    // URLs mirror the tree below "server", so /hot/DLC/Linux/ver is server/hot/DLC/Linux/ver.
    // Tests rewrite files there after this call and count on the next request getting the new
    // content.
    server_.ServeDirectory(dir_ / "server");
    // Stays empty, so the application brings no packaged resources and a first run has to
    // download. The test of relative folders fills it to get the opposite.
    fs::create_directories(dir_ / "app/data");
    fs::copy(fs::path(VESTRA_EXECUTABLE).parent_path() / "builtin", dir_ / "app/builtin", fs::copy_options::recursive);
  }
  // Builds the shell command for one run. A different `data` name means a fresh installation,
  // while the same name continues from what an earlier run left. `extra` goes in last and
  // unquoted, so redirections can be appended to the result, but a caller must Quote any path it
  // puts in there.
  std::string PlayCommand(const std::string& extra, const std::string& data = "data", int timeout = 60) const {
    return std::string(VESTRA_EXECUTABLE) + " play --app " + Quote((dir_ / "app").string()) + " --data " +
           Quote((dir_ / data).string()) + " --platform LinuxPlayer --base-url " + server_.Url("/hot/DLC/") +
           " --timeout " + std::to_string(timeout) + " " + extra;
  }
  // The size of the release's data file "res".
  int64_t ResSize() const { return int64_t(fs::file_size(dir_ / "server/hot/DLC/Linux/res")); }

  // Declared before server_, and members are destroyed in reverse order, so the server is gone
  // before the folder it serves.
  vestra::test::TempDir dir_;
  vestra::test::TestServer server_;
};

TEST_F(PlayTest, WithoutATerminalEachMessageIsALineAndPromptsAreAnsweredFromTheOption) {
  // Three failing answers use up the player's own attempts and bring up the prompt. The request
  // made after Retry then gets the real list, so one answer is enough to finish the run.
  server_.SetFault("/hot/DLC/Linux/ver", {Fault::Status500, 0, 3});
  // No process exits with -1, so a status that was never filled in cannot pass for success.
  int status = -1;
  std::string out = Shell(PlayCommand("--ui lines --answer ok") + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  // Each search starts at the beginning of the output, so this proves that the lines are there,
  // not their order. The "\n" at the end of a text makes sure the line stops there. The prompt is
  // one line with title, text and buttons, followed by the button that "ok" stands for.
  for (const char* line : {"Updating game resources\n", "Version: -1\n", "Getting version information...\n",
                           "NOTICE: Failed to get server version：HTTP/1.1 500 Internal Server Error [1] Retry [2] Quit\n"
                           "> Retry\n",
                           "Checking version information...\n", "Update finished.\n", "Version: 4\n",
                           "Initializing...\n", "Load game scene...\n",
                           "Handing over to the game scene 'Load.scene'.\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n--- output:\n" << out;
  EXPECT_TRUE(fs::exists(dir_ / "data/DLC/res"));

  // The one file is "res"; the version list is not counted. Packing overhead and hello.txt add too
  // little to change the rounded 3.00MB.
  EXPECT_NE(out.find("Fetched 1 of 1 files (3.00MB) in "), std::string::npos) << out;
  EXPECT_EQ(out.find("Start Download"), std::string::npos) << "per-file lines only with -v\n" << out;
}

// Each way a run ends has its own exit code and says why on standard error.
TEST_F(PlayTest, TheExitCodeSaysHowTheRunEnded) {
  // One run: `arrange` breaks something on the server or in the release just before the command
  // starts, `status` is the expected exit code, and `says` is a piece of the combined output.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string options;
    int timeout;
    int status;
    const char* says;
  };
  const std::string ver = "/hot/DLC/Linux/ver";
  // Two cases have the same failing version list and differ in the answer: "no" picks Quit and
  // gives 6, while no answer at all gives 4. The unreadable list is built with its length, 8,
  // because the literal contains zero bytes and would otherwise end after its first byte. The
  // time-out case pairs a stall that does not end by itself with a limit of 1 second.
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
  // One case overwrites the version list, so the good one is kept here and written back before
  // each case. Otherwise the cases after it would fail for the wrong reason.
  const std::string release = vestra::test::ReadFile(dir_ / "server/hot/DLC/Linux/ver");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Faults and list are reset before arrange(), not after it, or the reset would undo what the
    // case has just set up.
    server_.ClearFaults();
    vestra::test::WriteFile(dir_ / "server/hot/DLC/Linux/ver", release);
    c.arrange();
    int status = -1;
    // Each case gets its own data folder (data1, data2 and so on), since an installation left by
    // an earlier case would leave nothing to download. With /dev/null as input a prompt meets end
    // of file at once instead of waiting for whoever runs the tests.
    std::string out = Shell(PlayCommand(c.options, "data" + std::to_string(++n), c.timeout) + " 2>&1 </dev/null", &status);
    EXPECT_EQ(status, c.status) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.says << "\n--- output:\n" << out;
    // Lets go of a response that the time-out case left hanging, before the next case begins.
    server_.ReleaseStalls();
  }
  // Commands and the version.
  int status = -1;
  // An unknown command shares exit code 2 with the bad options above.
  std::string out = Shell(std::string(VESTRA_EXECUTABLE) + " bogus 2>&1", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("vestra: unknown command 'bogus'; the commands are "), std::string::npos) << out;
  out = Shell(std::string(VESTRA_EXECUTABLE) + " --version 2>&1", &status);
  EXPECT_EQ(status, 0);
  // rfind with position 0 can match only at the very start, so this is a prefix test: nothing may
  // be printed before the name.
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
  // `key` signs each release that gets signed here. `other` signs nothing and only lends its
  // public half, to have a well-formed key that does not match. Both files of `key` are written
  // before the table because cases pass their paths to the player.
  const Tessel::SigningKey key = Tessel::SigningKey::Generate(), other = Tessel::SigningKey::Generate();
  key.SavePublic((dir_ / "release.key.pub").string());
  key.SavePrivate((dir_ / "release.key").string());
  // `sign` decides whether the release carries a signature, and each text in `says` has to appear.
  // Key ids are compared by their first 16 characters. In the "another key" case the id expected
  // in the message is that of the key that signed the release, not of the one given on the command
  // line.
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
    // Each case starts without a signature; the unsigned one would otherwise find the file left by
    // the case before it. On the first pass there is nothing to remove, which fs::remove reports
    // by returning false, not by throwing.
    fs::remove(dir_ / "server/hot/DLC/Linux/ver.sig");
    if (c.sign) Tessel::SignRelease((dir_ / "server/hot/DLC/Linux").string(), key);
    const std::string data = "data-key" + std::to_string(n++);
    // The server's request list goes on growing over all cases, so this run's requests are those
    // from index `before` on.
    const size_t before = server_.Requests().size();
    int status = -1;
    std::string out = Shell(PlayCommand("--ui lines --public-key " + Quote(c.option), data) + " 2>&1 </dev/null", &status);
    EXPECT_EQ(status, c.status) << out;
    for (const std::string& line : c.says) EXPECT_NE(out.find(line), std::string::npos) << line << "\n--- output:\n" << out;
    // The search is case-sensitive, so the expected message "this is a private key" does not trip
    // it. It matters most for the case that hands the player the private key file.
    EXPECT_EQ(out.find("PRIVATE KEY"), std::string::npos) << "the private key is never shown";
    // A refused run is checked from both sides: no "res" in the data folder, and no request for it
    // at the server. Requests for the version list are fine, since the player has to read it
    // before it can refuse it.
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
  // Standard error is dropped, not merged as in the other tests, because one plain message among
  // the events would fail the parsing below.
  std::string out = Shell(PlayCommand("--json --answer ok") + " 2>/dev/null", &status);
  EXPECT_EQ(status, 0) << out;
  std::vector<nlohmann::json> events;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // The `false` turns off exceptions: a bad line gives a discarded value, so the assertion can
    // print the line itself.
    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(event.is_discarded()) << "not JSON: " << line;
    ASSERT_TRUE(event.contains("event")) << line;
    events.push_back(std::move(event));
  }
  ASSERT_FALSE(events.empty());
  // True if some event has each field of `part` with an equal value; other fields of the event are
  // ignored. So {"event": "answer", "button": "Retry"} also matches an answer event that carries
  // more than these two.
  auto has = [&](const nlohmann::json& part) {
    for (const auto& e : events) {
      bool all = true;
      // contains() has to come before e[...]: the event is const, and operator[] on a const object
      // with a missing key is undefined behaviour. The && stops before that happens.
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
  // The player adds the CRC32 text of "res" to the URL as ?v=. Computing it from the served file
  // keeps the expected URL right when the packed bytes change.
  const std::string resHash =
      Tessel::Utility::GetCRC32Hash(std::string_view(vestra::test::ReadFile(dir_ / "server/hot/DLC/Linux/res")));
  EXPECT_TRUE(has({{"event", "log"}, {"level", "message"},
                   {"text", "Start Download：" + server_.Url("/hot/DLC/Linux/res?v=" + resHash)}}));
  // Taking the last event also checks the order: nothing may follow the result.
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
  // Installs version 4, the state that both updates below start from.
  std::string out = Shell(PlayCommand("--ui lines") + " 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  // An update can be measured once per installation. The copy lets the --json run use "data" and
  // the line output run use "data2", both going from version 4 to 5 and so moving the same patch.
  fs::copy(dir_ / "data", dir_ / "data2", fs::copy_options::recursive);
  // Version 5: 8 KiB of the large asset changed, packed with patches from version 4.
  fs::copy(dir_ / "server/hot/DLC/Linux", dir_ / "v4", fs::copy_options::recursive);
  std::string big = vestra::test::ReadFile(dir_ / "src/Assets/Game/big.bytes");
  // Inverting a byte always changes it, so exactly the 8192 bytes from 1000000 to 1008191 differ
  // from version 4.
  for (size_t i = 1000000; i < 1000000 + 8192; ++i) big[i] = char(~big[i]);
  vestra::test::WriteFile(dir_ / "src/Assets/Game/big.bytes", big);
  {
    platform::engine::ConsoleCapture quiet;
    // Version 5 is packed into an empty folder, so no file of version 4 is left beside it. The
    // copy in "v4" is now the only old release, and WritePatches takes it as the base.
    fs::remove_all(dir_ / "server/hot/DLC/Linux");
    auto packed = Tessel::Pack((dir_ / "src").string(), (dir_ / "server/hot/DLC/Linux").string());
    Tessel::Versions::BuildVersions((dir_ / "server/hot/DLC/Linux").string(), packed.bundles, 5);
    // Runs last because it needs the finished new release next to the old one. The assertion stops
    // the test here if no patch list came out, as the numbers below would mean nothing.
    ASSERT_GT(Tessel::WritePatches((dir_ / "server/hot/DLC/Linux").string(), {(dir_ / "v4").string()}).listBytes, 0);
  }
  // Size of the changed bundle alone, without the rest of "res": what a download without a patch
  // would cost, and the measure for `saved`.
  const int64_t whole = int64_t(fs::file_size(dir_ / "server/hot/DLC/Linux/assets_game.oriel3d"));

  out = Shell(PlayCommand("--json") + " 2>/dev/null", &status);
  ASSERT_EQ(status, 0) << out;
  // Cuts out the last line. The search starts before the final newline and finds the last "\n{";
  // adding 1 skips that newline. If the output is a single line, rfind returns npos, and npos + 1
  // wraps to 0, which takes the whole text.
  nlohmann::json result = nlohmann::json::parse(out.substr(out.rfind("\n{", out.size() - 2) + 1), nullptr, false);
  ASSERT_FALSE(result.is_discarded()) << out;
  EXPECT_EQ(result["event"], "result");
  // patchBytes stays -1 if the bundle is missing from the downloads, and the size check after the
  // loop then fails.
  int64_t moved = 0, patchBytes = -1;
  for (const auto& d : result["downloads"]) {
    moved += d["bytes"].get<int64_t>();
    if (d["name"] == "assets_game.oriel3d") {
      EXPECT_EQ(d["patch"], true);
      // `len` is the full size of the file even when less was moved, and `saved` is the
      // difference. For example, a patch of 10000 bytes for a file of 3145728 has to report
      // 3135728 saved.
      EXPECT_EQ(d["len"], whole);
      patchBytes = d["bytes"].get<int64_t>();
      EXPECT_EQ(d["saved"], whole - patchBytes);
    } else {
      EXPECT_EQ(d["patch"], false) << d.dump();
      EXPECT_EQ(d["saved"], 0);
    }
  }
  // The changed bytes are inverted random data and do not compress, so the patch must hold all
  // 8192 and some overhead. The upper limit, roughly 300 KB, shows that it is far from a full
  // download.
  EXPECT_GT(patchBytes, 8192);
  EXPECT_LT(patchBytes, whole / 10);
  // The patched bundle and one other file, which comes whole. The line output below has the same
  // count, "1 of 2 files".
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
  // The response stops after 1 MiB, and only the first one does, so the second start can fetch the
  // rest undisturbed.
  server_.SetFault("/hot/DLC/Linux/res", {Fault::Stall, 1 << 20, 1});
  const std::string out = (dir_ / "play.out").string();
  const std::string command = PlayCommand("--ui lines") + " >" + Quote(out) + " 2>&1 </dev/null";
  // `exec` replaces the shell with the player. Without it the signal would go to sh, and the
  // status read below would be the shell's, not the player's.
  vestra::test::Process player({"sh", "-c", "exec " + command});
  // The temporary file (named by the hash text) fills to the stall, then the player waits.
  bool stalled = false;
  // Waits up to 400 times 25 ms, 10 seconds, and ends as soon as the first MiB is out.
  for (int i = 0; i < 400 && !stalled; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    stalled = server_.BytesSent("/hot/DLC/Linux/res") >= (1u << 20);
  }
  ASSERT_TRUE(stalled);
  // The server counts what it has sent, not what has reached the disk. The pause gives the player
  // time to write the last bytes, since the partial file must have exactly 1 MiB below.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  player.Signal(SIGINT);
  const vestra::test::RunResult stopped = player.Wait();
  // Only after the player has ended: releasing the stall earlier would let the transfer move on
  // while the signal is being handled.
  server_.ReleaseStalls();
  ASSERT_TRUE(stopped.Exited()) << "ended by the signal instead of a clean stop";
  // 130 is 128 plus 2, the number of SIGINT, as shells report it. Here the player returns it
  // itself, since it ended by a normal exit.
  EXPECT_EQ(stopped.status, 130) << vestra::test::ReadFile(out);
  EXPECT_NE(vestra::test::ReadFile(out).find("interrupted; partial downloads are kept"), std::string::npos)
      << vestra::test::ReadFile(out);
  int64_t partial = 0;
  // The partial file is recognised by the length of its name: a CRC32 written as text has 8
  // characters, while "ver" and "res" have 3.
  for (const auto& entry : fs::directory_iterator(dir_ / "data/DLC"))
    if (entry.path().filename().string().size() == 8) partial = int64_t(entry.file_size());
  EXPECT_EQ(partial, 1 << 20) << "the partial download stays";

  int status = -1;
  std::string again = Shell(PlayCommand("--ui lines") + " 2>&1", &status);
  EXPECT_EQ(status, 0) << again;
  EXPECT_EQ(again.rfind("Version: -1\n", 0), 0u) << "the version shown is the installed one, not the interrupted one\n"
                                                  << again;
  EXPECT_NE(again.find("Version: 4\n"), std::string::npos) << again;
  // At least the stalled request and the one that resumes it. 1048576 is 1 << 20, the first byte
  // that the partial file lacks.
  auto requests = server_.Requests("/hot/DLC/Linux/res");
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests.back().range, "bytes=1048576-") << "resumed where it stopped";
}

TEST_F(PlayTest, InATerminalTheBarMovesAndAKeyAnswersThePrompt) {
  // `command -v` prints the path of the program, or nothing if there is none.
  if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  // The port belongs to this test's server while it runs, so tests running side by side get
  // different names. With -L the name also selects a separate tmux server, which keeps the
  // kill-server at the end away from other sessions.
  const std::string session = "vestra-play-" + std::to_string(server_.port());
  const std::string tmux = "tmux -L " + session;
  server_.SetFault("/hot/DLC/Linux/ver", {Fault::Status500, 0, 3});
  // The stall freezes the bar at 1 MiB, so the screen holds still until it has been captured.
  server_.SetFault("/hot/DLC/Linux/res", {Fault::Stall, 1 << 20, 1});
  // The sleep keeps the pane open once the player has ended; without it the session would close
  // and take the final screen along. The fixed size of 100 by 30 keeps long lines and the 50 cell
  // bar from depending on the terminal that runs the tests.
  Shell(tmux + " new-session -d -s main -x 100 -y 30 " + Quote(PlayCommand("--ui terminal") + "; sleep 30"));
  auto capture = [&] { return Shell(tmux + " capture-pane -p -t main"); };
  // Captures the screen every 50 ms, up to 200 times, until the text shows up. Setting
  // VESTRA_SHOW_SCREENS prints each screen that matched, to see what the player drew.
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

  // No Enter is sent: the single key has to be enough.
  Shell(tmux + " send-keys -t main 1");  // Retry
  screen = waitFor("Downloading...1.00MB/");
  EXPECT_EQ(screen.find("Failed to get server version"), std::string::npos) << screen;
  // 1 MiB of a little over 3 MiB is about 33%, and a third of the 50 cells is 16.6, drawn as 16
  // marks with dots after them.
  EXPECT_NE(screen.find("[################......"), std::string::npos) << "a third of the bar\n" << screen;

  server_.ReleaseStalls();  // the transfer breaks off, is fetched again, and the pass hands over
  screen = waitFor("Handing over to the game scene 'Load.scene'.");
  EXPECT_NE(screen.find("Handing over to the game scene 'Load.scene'."), std::string::npos) << screen;
  // Back on the main screen, the last drawing stayed: the last message, and the bar back at 0
  // for the game scene's load.
  EXPECT_NE(screen.find(" Load game scene...\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[..................................................]   0%"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Fetched 1 of 1 files (3.00MB)"), std::string::npos) << screen;
  // Ends the sleep that is still running in the pane as well.
  Shell(tmux + " kill-server");
}

// What each level shows: the default the screen's messages, prompts and the summary, not the
// details (the resource library's load lines, "LoadVersions:N", the per-file lines) or the
// download's message twice a second; -v everything; -q only the result. The --log file always
// has every console line, exact.
TEST_F(PlayTest, EachConsoleLevelShowsWhatItIsFor) {
  // Each text in `shown` must be in the output and none of `hidden` may be. The hidden texts are
  // mostly cut short, without a line end, so that they match any line of their kind.
  struct Case {
    const char* what;
    std::string options;
    std::vector<std::string> shown, hidden;
  };
  const Case cases[] = {
      {"the default", "--ui lines",
       {"Updating game resources\n", "Getting version information...\n", "Fetched 1 of 1 files (3.00MB) in ",
        "; version 4 has 2 files, ", "Handing over to the game scene 'Load.scene'.\n"},
       {"LoadVersions:", "[Assets]", "Start Download", "Downloading...", "basePath"}},
      {"-v", "--ui lines -v",
       {"LoadVersions:4\n", "[Assets]Initialize with: runtimeMode=True\n", "[Assets]LoadBundle: ", "Start Download：",
        "Fetched 1 of 1 files (3.00MB) in "},
       {}},
      {"-q", "--ui lines -q",
       {"Fetched 1 of 1 files (3.00MB) in ", "The update pass finished. Handing over to the game scene 'Load.scene'.\n"},
       {"Updating game resources", "Getting version information...", "Version: ", "LoadVersions:", "Downloading"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path log = dir_ / ("console" + std::to_string(n) + ".log");
    int status = -1;
    // Log and data folder share the number, which goes up only here, after the log's name was
    // made. The fresh data folder makes each level download again; otherwise the "Fetched" line
    // would be missing from the second case on.
    std::string out = Shell(PlayCommand(c.options + " --log " + Quote(log.string()), "data-level" + std::to_string(n++)) +
                                " 2>&1 </dev/null",
                            &status);
    EXPECT_EQ(status, 0) << out;
    for (const std::string& line : c.shown) EXPECT_NE(out.find(line), std::string::npos) << line << "\n--- output:\n" << out;
    for (const std::string& line : c.hidden) EXPECT_EQ(out.find(line), std::string::npos) << line << "\n--- output:\n" << out;
    // Whatever the level, the log has every console line with its exact text.
    const std::string logged = vestra::test::ReadFile(log);
    // The second text runs across a line break: a console message of several lines goes into the
    // log whole. These same lines are looked for after the -q run, which shows none of them.
    for (const char* line : {"Message: LoadVersions:4\n", "Message: [Assets]Initialize with: runtimeMode=True\nbasePath：",
                             "Message: Start Download："})
      EXPECT_NE(logged.find(line), std::string::npos) << line << "\n--- log:\n" << logged;
  }
  int status = -1;
  // The option itself is well formed, so this is exit code 1 for an error, not 2 for wrong usage.
  std::string out = Shell(PlayCommand("--ui lines --log " + Quote((dir_ / "no/such/folder/x.log").string())) + " 2>&1", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("vestra play: --log "), std::string::npos) << out;
  EXPECT_NE(out.find("does not exist; create it first"), std::string::npos) << out;
}

// In a pipe the download's progress is a sparse line with bytes, speed and ETA; the summary of a
// run stopped by Ctrl-C counts what it fetched, and the resumed run counts what it moved apart
// from what the earlier run had fetched (lines, then --json with numeric fields).
TEST_F(PlayTest, TheSummaryCountsAnInterruptedAndAResumedRunRight) {
  server_.SetFault("/hot/DLC/Linux/res", {Fault::Stall, 1 << 20, 1});
  const std::string out = (dir_ / "play.out").string();
  vestra::test::Process player({"sh", "-c", "exec " + PlayCommand("--ui lines") + " >" + Quote(out) + " 2>&1 </dev/null"});
  // At the stall the progress line says a third.
  bool third = false;
  // Waits for the player's own progress line, not the server's byte count, so the first MiB is
  // known to be in its figures before the signal comes.
  for (int i = 0; i < 400 && !third; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    third = vestra::test::ReadFile(out).find("Downloading: 1.00MB of 3.00MB (33%)") != std::string::npos;
  }
  ASSERT_TRUE(third) << vestra::test::ReadFile(out);
  player.Signal(SIGINT);
  ASSERT_EQ(player.Wait().status, 130);
  server_.ReleaseStalls();
  const std::string stopped = vestra::test::ReadFile(out);
  // An unfinished file adds its bytes to the summary but does not count as a file.
  EXPECT_NE(stopped.find("Fetched 0 of 1 files (1.00MB of 3.00MB) in "), std::string::npos) << stopped;
  EXPECT_EQ(stopped.find("Downloading..."), std::string::npos) << "the screen's message is not repeated\n" << stopped;
  int progressLines = 0;
  std::istringstream lines(stopped);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("Downloading: ")) {
      ++progressLines;
      EXPECT_NE(line.find(" of 3.00MB ("), std::string::npos) << line;
    }
  // The run stops at 33%, which lies in the fourth tenth, hence 4.
  EXPECT_LE(progressLines, 4) << "one line for each tenth at most\n" << stopped;

  int status = -1;
  std::string again = Shell(PlayCommand("--json") + " 2>/dev/null", &status);
  EXPECT_EQ(status, 0) << again;
  std::vector<nlohmann::json> events;
  std::istringstream json(again);
  // Parses with exceptions on, so a line that is not JSON fails the test right here.
  for (std::string line; std::getline(json, line);) events.push_back(nlohmann::json::parse(line));
  ASSERT_FALSE(events.empty());
  const nlohmann::json& result = events.back();
  EXPECT_EQ(result["event"], "result");
  // The three figures have to add up: what this run moved plus the 1 MiB resumed is the total, the
  // full size of "res".
  EXPECT_EQ(result["bytes"], ResSize() - (1 << 20)) << "what this run moved";
  EXPECT_EQ(result["resumed"], 1 << 20) << "what the earlier run had fetched";
  EXPECT_EQ(result["total"], ResSize());
  EXPECT_EQ(result["installed"]["version"], 4) << "what the installed list has";
  EXPECT_EQ(result["installed"]["files"], 2);
  // Progress during the download has numbers: bytes, total (of this run's transfer, as the
  // screen's message: the resumed part not counted), rate (bytes a second), eta (seconds).
  bool numeric = false;
  // Progress events without "bytes" are passed over, and `numeric` makes sure that the checks ran
  // at least once.
  for (const nlohmann::json& e : events)
    if (e["event"] == "progress" && e.contains("bytes")) {
      numeric = true;
      EXPECT_TRUE(e["bytes"].is_number_integer()) << e;
      EXPECT_EQ(e["total"], ResSize() - (1 << 20)) << e;
      EXPECT_TRUE(e["rate"].is_number()) << e;
      EXPECT_LE(e["bytes"].get<int64_t>(), ResSize()) << e;
    }
  EXPECT_TRUE(numeric) << again;
  // A third start on the same folder: all is installed by now, so the summary has to say so
  // instead of counting zero files.
  again = Shell(PlayCommand("--ui lines", "data") + " 2>&1", &status);
  EXPECT_EQ(status, 0) << again;
  EXPECT_NE(again.find("Nothing to fetch"), std::string::npos) << again;
}

// Every exit under --json ends with the result event, usage errors included; a key is taken
// from --key, --key-file or VESTRA_SCRIPT_KEY, and each names itself when AES cannot take it.
TEST_F(PlayTest, UsageErrorsEndWithAResultAndKeysComeFromFilesOrTheEnvironment) {
  // The file has 6 bytes, but the message is expected to say 5: the newline at the end is not part
  // of the key.
  vestra::test::WriteFile(dir_ / "short.key", "12345\n");
  struct Case {
    const char* what;
    std::string command;
    int status;
    const char* says;
  };
  const std::string exe = VESTRA_EXECUTABLE;
  // The variable set in front of the command holds for that one run only. The case of the missing
  // folder is written out by hand because PlayCommand puts in its own --app. It is also the one
  // case with exit code 1, as its options are correct and only the folder is absent.
  const Case cases[] = {
      {"an unknown option", PlayCommand("--json --bogus"), 2, "The following argument was not expected: --bogus"},
      {"a value out of range", PlayCommand("--json --timeout -1"), 2, "a time-out is 0 or more seconds"},
      {"a key AES cannot take", PlayCommand("--json --key 12345"), 2, "--key: the key has 5 bytes"},
      {"a key file AES cannot take", PlayCommand("--json --key-file " + Quote((dir_ / "short.key").string())), 2,
       "--key-file: the key has 5 bytes"},
      {"a key file that is not there", PlayCommand("--json --key-file " + Quote((dir_ / "none.key").string())), 2,
       "--key-file: cannot read a key from"},
      {"the environment's key", "VESTRA_SCRIPT_KEY=12345 " + PlayCommand("--json"), 2,
       "VESTRA_SCRIPT_KEY: the key has 5 bytes"},
      {"a missing application folder", exe + " play --json --app nowhere --data " + Quote((dir_ / "data").string()), 1,
       "--app nowhere: no such folder"},
      {"an unknown command", exe + " plya --json", 2, "unknown command 'plya'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int status = -1;
    const std::string out = Shell(c.command + " 2>/dev/null </dev/null", &status);
    EXPECT_EQ(status, c.status) << out;
    std::string last;
    std::istringstream lines(out);
    // Checks that each line is JSON and keeps the last one. With no output at all `last` stays
    // empty, which does not parse, so the assertion after the loop catches that too.
    for (std::string line; std::getline(lines, line);) {
      ASSERT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << "not JSON: " << line;
      last = line;
    }
    const nlohmann::json result = nlohmann::json::parse(last, nullptr, false);
    ASSERT_FALSE(result.is_discarded()) << out;
    EXPECT_EQ(result["event"], "result") << out;
    EXPECT_EQ(result["exit"], c.status) << out;
    // The word and the exit code must agree: 2 goes with "usage", and the 1 of the missing folder
    // with "error".
    EXPECT_EQ(result["result"], c.status == 2 ? "usage" : "error") << out;
    EXPECT_NE(result["message"].get<std::string>().find(c.says), std::string::npos) << c.says << "\n" << out;
  }
}

// A relative --app and --data are the working directory's: the packaged resources are copied and
// nothing is downloaded (before, the relative folder was missed and the whole "res" fetched).
TEST_F(PlayTest, RelativeFoldersAreTheWorkingDirectorys) {
  // Puts the server's own release into the application as its packaged resources. Both sides then
  // have version 4, so a player that finds the folder has nothing to fetch.
  for (const char* name : {"ver", "res"})
    fs::copy_file(dir_ / "server/hot/DLC/Linux" / name, dir_ / "app/data" / name, fs::copy_options::overwrite_existing);
  int status = -1;
  // Written out because PlayCommand passes absolute folders. The cd happens in the child shell and
  // leaves the test's own working directory alone, but it means that VESTRA_EXECUTABLE must be an
  // absolute path.
  const std::string out = Shell("cd " + Quote(dir_.path().string()) + " && " + VESTRA_EXECUTABLE +
                                    " play --app app --data relative-data --platform LinuxPlayer --base-url " +
                                    server_.Url("/hot/DLC/") + " --timeout 60 --ui lines 2>&1 </dev/null",
                                &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Copying files\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Nothing to fetch: the local resources are up to date.\n"), std::string::npos) << out;
  EXPECT_TRUE(server_.Requests("/hot/DLC/Linux/res").empty()) << "nothing was downloaded";
  // Shows that the relative --data was also resolved against the folder the command ran in.
  EXPECT_TRUE(fs::exists(dir_ / "relative-data/DLC/ver"));
}

}  // namespace
