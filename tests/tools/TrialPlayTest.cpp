// A version must prove itself, as a player meets it: `vestra play --scripts` with real Mono and
// script assemblies compiled by mcs (vestra build-scripts). Version 1 runs; version 2's RunGame
// throws: after --trial-starts failed starts the next start rolls back to version 1 (a log line
// and, with --json, a "rollback" event), and version 2's list is refused from then on; version 3
// runs, reports healthy and becomes the good version. Then the offline start: no server answers,
// and the installed version starts on a setting, with a line on the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServer.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "0123456789abcdef";

class TrialPlayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new vestra::test::TempDir();
    const char* runGame[] = {"Vestra.Core.Log.Print(\"RunGame: version 1 runs\");",
                             "throw new System.InvalidOperationException(\"version 2 is broken\");",
                             "Vestra.Core.Log.Print(\"RunGame: version 3 runs\"); Vestra.Core.Trial.ReportHealthy();"};
    for (int v = 1; v <= 3; ++v) {
      const fs::path game = *root_ / ("game" + std::to_string(v));
      root_->Write("scripts" + std::to_string(v) + "/Program.cs",
                   "namespace HotUpdateScripts {\n  public static class Program {\n"
                   "    public static void SetupGame() {}\n"
                   "    public static void RunGame() { " + std::string(runGame[v - 1]) + " }\n  }\n}\n");
      root_->Write("game" + std::to_string(v) + "/Assets/HotUpdateResources/Scene/Game.scene",
                   "{\"version\": 1, \"objects\": []}\n");
      Expect0({VESTRA_EXECUTABLE, "build-scripts", (*root_ / ("scripts" + std::to_string(v))).string(), game.string(),
               "--key", kKey});
      Expect0({VESTRA_EXECUTABLE, "pack", game.string(), Site(v).string(), "--version", std::to_string(v)});
      servers_[v] = new vestra::test::TestServer();
      servers_[v]->ServeDirectory(*root_ / ("site" + std::to_string(v)));
    }
  }
  static void TearDownTestSuite() {
    for (auto*& s : servers_) delete s, s = nullptr;
    delete root_;
  }
  static fs::path Site(int v) { return *root_ / ("site" + std::to_string(v)) / "hot/DLC/Linux"; }
  static void Expect0(const std::vector<std::string>& argv) {
    vestra::test::RunOptions options;
    options.errors = vestra::test::Errors::IntoOutput;
    auto run = vestra::test::RunProcess(argv, options);
    ASSERT_EQ(run.status, 0) << run.out;
  }
  fs::path Dlc() const { return *root_ / "data/DLC"; }

  vestra::test::RunResult Play(const std::string& base, std::vector<std::string> extra = {},
                               const char* trialSeconds = "0") const {
    std::vector<std::string> argv = {VESTRA_EXECUTABLE, "play", "--platform", "LinuxPlayer", "--base-url", base,
                                     "--data", (*root_ / "data").string(), "--game-scene", "Game.scene", "--scripts",
                                     "--key", kKey, "--game-seconds", "0.2", "--timeout", "60", "--trial-starts", "2",
                                     "--trial-seconds", trialSeconds};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (std::find(extra.begin(), extra.end(), "--json") == extra.end()) {
      argv.push_back("--ui");
      argv.push_back("lines");
    }
    vestra::test::RunOptions options;
    options.errors = vestra::test::Errors::IntoOutput;
    return vestra::test::RunProcess(argv, options);
  }
  std::string Base(int v) const { return servers_[v]->Url("/hot/DLC/"); }
  std::string Installed() const { return root_->Read("data/DLC/ver"); }
  static std::string Release(int v) { return root_->Read(Site(v).lexically_relative(root_->path()).string() + "/ver"); }

  static std::vector<nlohmann::json> Events(const std::string& out) {
    std::vector<nlohmann::json> events;
    size_t at = 0;
    while (at < out.size()) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      auto event = nlohmann::json::parse(out.substr(at, end - at), nullptr, false);
      if (!event.is_discarded() && event.is_object()) events.push_back(std::move(event));
      at = end + 1;
    }
    return events;
  }
  static const nlohmann::json* Find(const std::vector<nlohmann::json>& events, const std::string& name) {
    for (const auto& e : events)
      if (e.value("event", "") == name) return &e;
    return nullptr;
  }

  static vestra::test::TempDir* root_;
  static vestra::test::TestServer* servers_[4];
};

vestra::test::TempDir* TrialPlayTest::root_ = nullptr;
vestra::test::TestServer* TrialPlayTest::servers_[4] = {};

TEST_F(TrialPlayTest, AVersionWhoseRunGameThrowsIsRolledBackAfterItsStartsAndRefusedAfterwards) {
  auto run = Play(Base(1));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("RunGame: version 1 runs"), std::string::npos) << run.out;
  ASSERT_EQ(Installed(), Release(1));

  // Version 2 is installed on trial, with version 1 kept; both of its starts fail.
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start) + " of version 2");
    run = Play(Base(2));
    EXPECT_EQ(run.status, 3) << run.out;
    EXPECT_NE(run.out.find("version 2 is broken"), std::string::npos) << run.out;
    EXPECT_EQ(Installed(), Release(2));
    EXPECT_TRUE(fs::exists(Dlc() / "ver.good"));
    EXPECT_NE(run.out.find("Trial: start " + std::to_string(start) + " of 2 on version 2 failed"), std::string::npos)
        << run.out;
  }

  // The next start rolls back, says so in a "rollback" event, and runs version 1.
  run = Play(Base(2), {"--json"});
  EXPECT_EQ(run.status, 0) << run.out;
  auto events = Events(run.out);
  const nlohmann::json* rollback = Find(events, "rollback");
  ASSERT_NE(rollback, nullptr) << run.out;
  EXPECT_EQ((*rollback)["version"], 2);
  EXPECT_EQ((*rollback)["good"], 1);
  EXPECT_NE((*rollback)["reason"].get<std::string>().find("version 2 is broken"), std::string::npos) << *rollback;
  ASSERT_NE(Find(events, "refused"), nullptr) << run.out;
  EXPECT_EQ(Installed(), Release(1));
  EXPECT_FALSE(fs::exists(Dlc() / "ver.good"));

  // From then on version 2's list is not installed again.
  run = Play(Base(2));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("RunGame: version 1 runs"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("was rolled back on this device because it did not start"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Trial: version 2 did not prove itself"), std::string::npos) << "told once";
  EXPECT_EQ(Installed(), Release(1));

  // A fixed version 3 goes on trial, reports healthy itself (long before its healthy time) and is
  // the good version.
  run = Play(Base(3), {}, "1000");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("RunGame: version 3 runs"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Trial: version 3 reported healthy"), std::string::npos) << run.out;
  EXPECT_EQ(Installed(), Release(3));
  for (const char* leftover : {"ver.good", "ver.trial", "res.good", "res.loose.good"})
    EXPECT_FALSE(fs::exists(Dlc() / leftover)) << leftover;

  // No server answers: the prompt, as ever; with --offline-start, version 3 starts and says so.
  const std::string nobody = "http://127.0.0.1:9/hot/DLC/";
  run = Play(nobody, {"--answer", "no"});
  EXPECT_NE(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Failed to get server version"), std::string::npos) << run.out;
  run = Play(nobody, {"--offline-start"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("No connection: starting offline on version 3."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("RunGame: version 3 runs"), std::string::npos) << run.out;
  // A damaged installed file is no complete version: the prompt again.
  root_->Write("data/DLC/res", "damaged");
  run = Play(nobody, {"--offline-start", "--answer", "no"});
  EXPECT_NE(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("the installed version cannot start offline"), std::string::npos) << run.out;
}

}  // namespace
