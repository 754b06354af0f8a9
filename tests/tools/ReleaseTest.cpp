// Release channels with the real tools and the shipped nginx site: `vestra pack --channel` keeps
// each release and serves it on its channel, `vestra promote` serves the same bytes on another
// channel, `vestra rollback` serves an earlier release's content as a new, higher version, and
// `vestra play --channel` asks its channel's folder, moves forward through a rollback and never
// installs an older signed list on a channel switch.
#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/NginxServer.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "vestra/update/Channel.h"
#include "vestra/update/ReleaseInfo.h"

namespace {

namespace fs = std::filesystem;
using vestra::test::Quote;
using vestra::test::Shell;

class ReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "app/data");
    fs::copy(fs::path(VESTRA_EXECUTABLE).parent_path() / "builtin", dir_ / "app/builtin", fs::copy_options::recursive);
    fs::create_directories(tree());
    int status = -1;
    const std::string out = Vestra("keygen --signing " + Quote(dir_ / "release.key"), &status);
    ASSERT_EQ(status, 0) << out;
  }
  std::string Vestra(const std::string& args, int* status) const {
    return Shell(std::string(VESTRA_EXECUTABLE) + " " + args + " 2>&1 </dev/null", status);
  }
  // Version `v` of the game: a text that says which version it is, and one that never changes.
  void Write(int v) {
    vestra::test::WriteFile(dir_ / "src/Assets/Game/which.txt", "content of version " + std::to_string(v));
    vestra::test::WriteFile(dir_ / "src/Assets/Same/same.txt", "the same in every version");
  }
  fs::path tree() const { return dir_ / "server/hot/DLC"; }
  std::string Pack(int v, const std::string& channel, int* status) {
    Write(v);
    return Vestra("pack " + Quote(dir_ / "src") + " " + Quote(tree()) + " --channel " + channel +
                      " --platform Linux --version " + std::to_string(v) + " --sign " + Quote(dir_ / "release.key"),
                  status);
  }
  std::string Play(const vestra::test::NginxServer& nginx, const std::string& data, const std::string& extra,
                   int* status) const {
    return Vestra("play --app " + Quote(dir_ / "app") + " --data " + Quote(dir_ / data) +
                      " --platform LinuxPlayer --ui lines --timeout 60 --base-url " + nginx.Url("/hot/DLC/") +
                      " --public-key " + Quote(dir_ / "release.key.pub") + " " + extra,
                  status);
  }
  std::string Read(const fs::path& p) const { return vestra::test::ReadFile(p); }
  nlohmann::json History(const std::string& channel) const {
    return nlohmann::json::parse(Read(tree() / ".releases" / channel / "Linux/history.json"));
  }

  vestra::test::TempDir dir_;
};

TEST_F(ReleaseTest, AChannelNameIsOneFolderName) {
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {{"", true},          {"staging", true},   {"beta-2_eu", true}, {"Production", true},
               {"..", false},       {".hidden", false},  {"a/b", false},      {"a\\b", false},
               {"../Linux", false}, {"-x", false},       {"a b", false},      {"a.b", false},
               {"caf\xc3\xa9", false}, {std::string(64, 'a'), true}, {std::string(65, 'a'), false},
               {std::string("a\0b", 3), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Tessel::Channel::Problem(c.name).empty(), c.ok) << Tessel::Channel::Problem(c.name);
  }
  // The commands refuse such a name before anything is written or asked.
  vestra::test::NginxServer nginx(dir_ / "server");
  Write(1);
  const std::string bad = Quote(std::string("../up"));
  struct Command {
    std::string args;
    std::string says;
  } commands[] = {
      {"pack " + Quote(dir_ / "src") + " " + Quote(tree()) + " --channel " + bad + " --platform Linux --version 1",
       "vestra pack: the channel \"../up\" cannot be used: it does not start with a letter or a digit"},
      {"pack " + Quote(dir_ / "src") + " " + Quote(tree()) + " --channel staging --platform ../Linux --version 1",
       "vestra pack: the platform \"../Linux\" cannot be used"},
      {"pack " + Quote(dir_ / "src") + " " + Quote(tree()) + " --channel staging --platform Linux",
       "vestra pack: --channel needs --version"},
      {"promote " + Quote(tree()) + " --platform Linux --from staging --to " + Quote(std::string("a/b")),
       "vestra promote: the channel \"a/b\" cannot be used: it holds '/' (a channel is one folder name)"},
      {"rollback " + Quote(tree()) + " --platform Linux --channel .releases --to 1",
       "vestra rollback: the channel \".releases\" cannot be used"},
  };
  for (const Command& c : commands) {
    SCOPED_TRACE(c.args);
    int status = -1;
    const std::string out = Vestra(c.args, &status);
    EXPECT_EQ(status, 2) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
  int status = -1;
  std::string out = Play(nginx, "data", "--channel " + bad, &status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("vestra play: --channel ../up: it does not start with a letter or a digit"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(dir_ / "data/DLC/ver"));
  EXPECT_TRUE(fs::is_empty(tree())) << "nothing was written";
}

// Staging gets v1 and v2, production gets them by promotion (the same bytes), then a rollback of
// production to v1's content as v3; a production player follows each step, the rollback included.
TEST_F(ReleaseTest, PromoteServesTheSameBytesAndRollbackMovesPlayersForward) {
  vestra::test::NginxServer::Options options;
  options.accessLog = true;
  vestra::test::NginxServer nginx(dir_ / "server", options);
  int status = -1;
  std::string out = Pack(1, "staging", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("published: channel staging (Linux) now serves version 1 from " + (tree() / "staging/Linux").string()),
            std::string::npos)
      << out;
  const fs::path v1 = tree() / ".releases/staging/Linux/1";
  for (const char* name : {"ver", "ver.sig", "res", "assets_game.oriel3d"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Read(tree() / "staging/Linux" / name) == Read(v1 / name));
  }
  // The kept releases are not served; the channel's folder is.
  {
    httplib::Client client("127.0.0.1", nginx.port());
    for (const auto& [path, expected] : {std::pair{"/hot/DLC/.releases/staging/Linux/1/ver", 404},
                                         {"/hot/DLC/.releases/staging/Linux/history.json", 404},
                                         {"/hot/DLC/staging/Linux/ver", 200}}) {
      httplib::Result r = client.Get(path);
      ASSERT_TRUE(r) << httplib::to_string(r.error());
      EXPECT_EQ(r->status, expected) << path;
    }
  }

  // A version is published once, and only above what the channel has.
  out = Pack(1, "staging", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("vestra pack: the channel \"staging\" has published version 1 already"), std::string::npos) << out;

  // A player of the staging channel asks the channel's folder; production serves nothing yet.
  out = Play(nginx, "tester", "--channel staging", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_TRUE(Read(dir_ / "tester/DLC/ver") == Read(v1 / "ver"));
  EXPECT_NE(nginx.AccessLog().find("\"GET /hot/DLC/staging/Linux/ver HTTP/1.1\""), std::string::npos);
  out = Vestra("promote " + Quote(tree()) + " --platform Linux --from production --to staging", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("the channel \"production\" serves no release"), std::string::npos) << out;

  out = Vestra("promote " + Quote(tree()) + " --platform Linux --from staging --to production", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("promote: channel production (Linux) now serves version 1"), std::string::npos) << out;
  for (const auto& file : fs::recursive_directory_iterator(v1)) {
    if (!file.is_regular_file()) continue;
    const fs::path rel = fs::relative(file.path(), v1);
    SCOPED_TRACE(rel.string());
    EXPECT_TRUE(Read(tree() / "production/Linux" / rel) == Read(file.path())) << "promoted without re-packing";
    EXPECT_TRUE(Read(tree() / ".releases/production/Linux/1" / rel) == Read(file.path()));
  }
  out = Play(nginx, "player", "--channel production", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_TRUE(Read(dir_ / "player/DLC/ver") == Read(v1 / "ver"));

  out = Pack(2, "staging", &status);
  ASSERT_EQ(status, 0) << out;
  out = Vestra("promote " + Quote(tree()) + " --platform Linux --from staging --to production --version 2 --json", &status);
  ASSERT_EQ(status, 0) << out;
  const nlohmann::json promoted = nlohmann::json::parse(out, nullptr, false);
  ASSERT_FALSE(promoted.is_discarded()) << out;
  EXPECT_EQ(promoted["action"], "promote");
  EXPECT_EQ(promoted["version"], 2);
  EXPECT_EQ(promoted["from"]["channel"], "staging");
  out = Play(nginx, "player", "--channel production", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Fetched "), std::string::npos) << out;
  const std::string v2ver = Read(tree() / ".releases/staging/Linux/2/ver");
  EXPECT_TRUE(Read(dir_ / "player/DLC/ver") == v2ver);

  // Promoting what production has had already is refused: that is a rollback.
  out = Vestra("promote " + Quote(tree()) + " --platform Linux --from staging --to production --version 1", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("has published version 2 already, and version 1 is not above it"), std::string::npos) << out;

  // A rollback of a signed release needs the key; then it is v3 with v1's records.
  out = Vestra("rollback " + Quote(tree()) + " --platform Linux --channel production --to 1", &status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("release 1 is signed"), std::string::npos) << out;
  out = Vestra("rollback " + Quote(tree()) + " --platform Linux --channel production --to 7 --sign " +
                   Quote(dir_ / "release.key"),
               &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("the channel \"production\" keeps no release 7"), std::string::npos) << out;
  out = Vestra("rollback " + Quote(tree()) + " --platform Linux --channel production --to 1 --sign " +
                   Quote(dir_ / "release.key"),
               &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("rollback: channel production (Linux) now serves version 3"), std::string::npos) << out;
  EXPECT_NE(out.find("the content of version 1 as version 3, signed"), std::string::npos) << out;
  const std::string v3ver = Read(tree() / "production/Linux/ver");
  const std::string v1ver = Read(v1 / "ver");
  ASSERT_EQ(v3ver.size(), v1ver.size());
  EXPECT_EQ(v3ver.substr(0, 4), std::string("\x03\0\0\0", 4));
  EXPECT_TRUE(v3ver.substr(4) == v1ver.substr(4)) << "the records of release 1";
  EXPECT_TRUE(Read(tree() / "production/Linux/assets_game.oriel3d") == Read(v1 / "assets_game.oriel3d"));

  // The player moves forward to 3 and holds release 1's content again.
  out = Play(nginx, "player", "--channel production", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("is refused"), std::string::npos) << out;
  EXPECT_TRUE(Read(dir_ / "player/DLC/ver") == v3ver);
  out = Vestra("inspect " + Quote(dir_ / "player/DLC/ver.sig") + " --public-key " + Quote(dir_ / "release.key.pub"), &status);
  EXPECT_EQ(status, 0) << out;

  // The history: what, when, which list and signature.
  const nlohmann::json history = History("production");
  ASSERT_EQ(history.size(), 3u) << history.dump(2);
  const char* actions[] = {"promote", "promote", "rollback"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(history[i]["action"], actions[i]);
    EXPECT_EQ(history[i]["version"], int(i + 1));
    EXPECT_EQ(history[i]["ver"].get<std::string>().size(), 64u);
    EXPECT_EQ(history[i]["signature"].get<std::string>().size(), 64u);
    EXPECT_TRUE(history[i]["time"].get<std::string>().ends_with("Z"));
  }
  EXPECT_EQ(history[2]["content"], 1);
  EXPECT_EQ(History("staging")[0]["signature"], history[0]["signature"]) << "promoted with its signature";
  EXPECT_NE(history[2]["signature"], history[0]["signature"]) << "the rollback is signed again";
}

// A player that switches channel asks the new channel's folder on its next pass; a signed list
// there below its installed version is not installed (no channel switch installs an older
// version): the install keeps what it has and starts, until that channel publishes a version
// above it. On its own channel an older list served again stays refused.
TEST_F(ReleaseTest, AChannelSwitchNeverInstallsAnOlderVersion) {
  vestra::test::NginxServer nginx(dir_ / "server");
  int status = -1;
  std::string out;
  for (int v : {1, 2}) {
    out = Pack(v, "staging", &status);
    ASSERT_EQ(status, 0) << out;
  }
  out = Vestra("promote " + Quote(tree()) + " --platform Linux --from staging --to production --version 1", &status);
  ASSERT_EQ(status, 0) << out;
  out = Play(nginx, "tester", "--channel staging", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(Read(dir_ / "tester/DLC/channel"), "staging\n");
  const std::string installed = Read(dir_ / "tester/DLC/ver");

  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    out = Play(nginx, "tester", "--channel production", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Updater: the channel \"production\" serves " + nginx.Url("/hot/DLC/production/Linux/ver") +
                       ", but its version 1 is below the installed version 2 (from another channel): this install "
                       "keeps what it has"),
              std::string::npos)
        << out;
    EXPECT_TRUE(Read(dir_ / "tester/DLC/ver") == installed) << "the installed version stays";
  }

  // Production moves past the tester's version: the switch goes through.
  out = Vestra("rollback " + Quote(tree()) + " --platform Linux --channel production --to 1 --version 5 --sign " +
                   Quote(dir_ / "release.key"),
               &status);
  ASSERT_EQ(status, 0) << out;
  out = Play(nginx, "tester", "--channel production", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_TRUE(Read(dir_ / "tester/DLC/ver") == Read(tree() / "production/Linux/ver"));
  EXPECT_EQ(Read(dir_ / "tester/DLC/channel"), "production\n");

  // Now on production, production's older release served again is refused as always.
  for (const char* name : {"ver", "ver.sig"}) {
    fs::remove(tree() / "production/Linux" / name);
    fs::copy_file(tree() / ".releases/production/Linux/1" / name, tree() / "production/Linux" / name);
  }
  out = Play(nginx, "tester", "--channel production", &status);
  EXPECT_EQ(status, 5) << out;
  EXPECT_NE(out.find("is refused: its version 1 is below the installed version 5 (an older signed list served again)"),
            std::string::npos)
      << out;
  // Back to the tree without channels: a player that never set one writes no channel file.
  out = Play(nginx, "plain", "", &status);
  EXPECT_FALSE(fs::exists(dir_ / "plain/DLC/channel"));
}

// A channel changes its signing key without an app update: the players keep the first public key
// and follow the endorsement every later release carries, a rollout's release info and a rollback
// signed with the new key included; a fresh install of the same app follows it too.
TEST_F(ReleaseTest, AChannelChangesItsSigningKeyWithoutAnAppUpdate) {
  vestra::test::NginxServer nginx(dir_ / "server");
  int status = -1;
  // A larger asset that changes a little from version 1 to 2: it comes as a patch.
  const auto big = [&](int v) {
    std::string text;
    for (int line = 0; line < 2000; ++line) text += "line " + std::to_string(line * 7919 % 10007) + (line == 1000 ? " v" + std::to_string(v) : "") + "\n";
    vestra::test::WriteFile(dir_ / "src/Assets/Big/big.txt", text);
  };
  big(1);
  std::string out = Pack(1, "production", &status);
  ASSERT_EQ(status, 0) << out;
  out = Play(nginx, "player", "--channel production", &status);
  ASSERT_EQ(status, 0) << out;

  const fs::path next = dir_ / "release-2.key", endorsement = dir_ / "release-to-2.endorsement";
  out = Vestra("keygen --signing " + Quote(next), &status);
  ASSERT_EQ(status, 0) << out;
  out = Vestra("endorse --key " + Quote(dir_ / "release.key") + " --next " + Quote(fs::path(next.string() + ".pub")) +
                   " -o " + Quote(endorsement),
               &status);
  ASSERT_EQ(status, 0) << out;
  const std::string newKey = " --sign " + Quote(next) + " --endorsement " + Quote(endorsement);
  const auto pack = [&](int v, const std::string& channel, const std::string& extra = {}) {
    Write(v);
    return Vestra("pack " + Quote(dir_ / "src") + " " + Quote(tree()) + " --channel " + channel +
                      " --platform Linux --version " + std::to_string(v) + newKey + extra,
                  &status);
  };
  big(2);
  out = pack(2, "production", " --patch-from " + Quote(tree() / ".releases/production/Linux/1"));
  ASSERT_EQ(status, 0) << out;
  out = Play(nginx, "player", "--channel production -v", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_TRUE(Read(dir_ / "player/DLC/ver") == Read(tree() / "production/Linux/ver"));
  EXPECT_EQ(out.find("is not used"), std::string::npos) << "the patch list signed with the new key is used: " << out;
  EXPECT_NE(out.find("files come as patches"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(dir_ / "player/DLC/ver.keys")) << "the player keeps the key it moved to";

  // A rollout of staging's v3 to every install, its release info signed with the new key.
  out = pack(3, "staging");
  ASSERT_EQ(status, 0) << out;
  out = Vestra("rollout " + Quote(tree()) + " --platform Linux --channel production --from staging --version 3 --percent 100 --sign " +
                   Quote(next),
               &status);
  ASSERT_EQ(status, 0) << out;
  for (const char* data : {"player", "fresh"}) {
    SCOPED_TRACE(data);
    out = Play(nginx, data, "--channel production", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(Read(dir_ / data / "DLC/ver") == Read(tree() / ".releases/staging/Linux/3/ver")) << out;
    EXPECT_NE(out.find("Updater: this install takes version 3 of the rollout (100% of installs"), std::string::npos) << out;
  }

  // A rollback signed with the new key: the players move forward to v1's content.
  out = Vestra("rollout " + Quote(tree()) + " --platform Linux --channel production --finish --sign " + Quote(next), &status);
  ASSERT_EQ(status, 0) << out;
  out = Vestra("rollback " + Quote(tree()) + " --platform Linux --channel production --to 1" + newKey, &status);
  ASSERT_EQ(status, 0) << out;
  for (const char* data : {"player", "fresh"}) {
    SCOPED_TRACE(data);
    out = Play(nginx, data, "--channel production", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(Read(dir_ / data / "DLC/ver") == Read(tree() / "production/Linux/ver")) << out;
  }

  // What the player keeps, as support reads it: the chain from the built-in key, and a changed
  // file found out.
  const fs::path keys = dir_ / "player/DLC/ver.keys";
  const std::string pub = " --public-key " + Quote(dir_ / "release.key.pub");
  out = Vestra("inspect " + Quote(keys) + pub, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("chain of keys, "), std::string::npos) << out;
  EXPECT_NE(out.find("verified: a player built with the key follows it to the current key "), std::string::npos) << out;
  std::string changed = Read(keys);
  changed[changed.size() - 1] ^= 1;
  vestra::test::WriteFile(dir_ / "changed.keys", changed);
  out = Vestra("inspect --as keys " + Quote(dir_ / "changed.keys") + pub, &status);
  EXPECT_EQ(status, 5) << out;
  EXPECT_NE(out.find("REFUSED from where it does not verify ("), std::string::npos) << out;

  // A list signed with the old key is no longer accepted once the new one has signed.
  out = Pack(9, "production", &status);
  ASSERT_EQ(status, 0) << out;
  out = Play(nginx, "player", "--channel production", &status);
  EXPECT_EQ(status, 5) << out;
  EXPECT_NE(out.find("which this player no longer accepts"), std::string::npos) << out;
}

// A staged rollout of staging's v2 to half of production's installs: each install takes the
// candidate or the stable v1 by its identifier, the same on the next start; paused, those on v2
// keep it and no other takes it; a minimum app version holds older apps back; a changed or
// unsigned release info is refused like a bad signature; --finish serves v2 to everyone.
TEST_F(ReleaseTest, ARolloutReachesItsShareOfInstallsByTheirIdentifiers) {
  vestra::test::NginxServer nginx(dir_ / "server");
  int status = -1;
  std::string out;
  for (int v : {1, 2}) {
    out = Pack(v, "staging", &status);
    ASSERT_EQ(status, 0) << out;
  }
  out = Vestra("promote " + Quote(tree()) + " --platform Linux --from staging --to production --version 1", &status);
  ASSERT_EQ(status, 0) << out;
  const std::string key = " --sign " + Quote(dir_ / "release.key");
  const std::string rollout = "rollout " + Quote(tree()) + " --platform Linux --channel production";
  out = Vestra(rollout + " --from staging --version 2 --percent 50", &status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("the channel's releases are signed"), std::string::npos) << out;
  out = Vestra(rollout + " --from staging --version 2 --percent 50" + key, &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("rollout: channel production (Linux) offers version 2 to 50% of installs; the others stay on version 1"),
            std::string::npos)
      << out;
  const std::string v1 = Read(tree() / ".releases/staging/Linux/1/ver"), v2 = Read(tree() / ".releases/staging/Linux/2/ver");
  EXPECT_TRUE(Read(tree() / "production/Linux/ver") == v1) << "the channel's folder keeps serving the stable release";
  EXPECT_TRUE(Read(tree() / "production/Linux/candidate/ver") == v2);

  constexpr int kPlayers = 8;
  std::vector<bool> in(kPlayers);
  auto player = [](int i) { return "player" + std::to_string(i); };
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kPlayers; ++i) {
      SCOPED_TRACE(player(i) + " round " + std::to_string(round));
      out = Play(nginx, player(i), "--channel production", &status);
      ASSERT_EQ(status, 0) << out;
      const std::string id = Read(dir_ / player(i) / "install.id").substr(0, 32);
      if (round == 0) in[size_t(i)] = Tessel::ReleaseInfo::Bucket(id, "production", 2) < 50;
      EXPECT_TRUE(Read(dir_ / player(i) / "DLC/ver") == (in[size_t(i)] ? v2 : v1)) << out;
      EXPECT_NE(out.find(in[size_t(i)] ? "Updater: this install takes version 2 of the rollout (50% of installs, place "
                                       : "reaches 50% of installs and this one is not among them"),
                std::string::npos)
          << out;
    }

  // Paused: an install on v2 keeps it, one on v1 stays there.
  out = Vestra(rollout + " --pause" + key, &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("(paused: to no new install)"), std::string::npos) << out;
  for (int i = 0; i < kPlayers; ++i) {
    SCOPED_TRACE(player(i));
    out = Play(nginx, player(i), "--channel production", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(Read(dir_ / player(i) / "DLC/ver") == (in[size_t(i)] ? v2 : v1)) << out;
    EXPECT_NE(out.find(in[size_t(i)] ? "the rollout of version 2 is paused; this install keeps its version 2"
                                     : "the rollout of version 2 is paused; this install takes the stable version 1"),
              std::string::npos)
        << out;
  }

  // Every install, from an app of at least 3.0.
  out = Vestra(rollout + " --resume --percent 100 --min-app-version 3.0" + key, &status);
  ASSERT_EQ(status, 0) << out;
  out = Play(nginx, "old-app", "--channel production --app-version 2.5", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Updater: version 2 needs app version 3.0 (this app is 2.5); this install takes the stable version 1"),
            std::string::npos)
      << out;
  EXPECT_TRUE(Read(dir_ / "old-app/DLC/ver") == v1);
  out = Play(nginx, "old-app", "--channel production --app-version 3.0.1", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_TRUE(Read(dir_ / "old-app/DLC/ver") == v2) << out;

  // A release info that was changed, or that is not signed: refused like a bad signature.
  const fs::path info = tree() / "production/Linux/ver.release";
  const std::string good = Read(info);
  auto parsed = Tessel::ReleaseInfo::Parse(std::span(reinterpret_cast<const uint8_t*>(good.data()), good.size()));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  Tessel::ReleaseInfo unsignedInfo = parsed.value();
  unsignedInfo.algorithm = 0;
  const std::vector<uint8_t> unsignedBytes = unsignedInfo.Serialize();
  std::string changed = good;
  changed[changed.size() - 104] ^= 0x01;  // the low byte of the minimum API version
  struct Case {
    const char* what;
    std::string bytes;
    std::string says;
  } cases[] = {
      {"changed", changed, "is refused: its signature does not verify"},
      {"unsigned", std::string(unsignedBytes.begin(), unsignedBytes.end()), "is refused: it is not signed"},
      {"not a release info", "hello", "cannot be read: it is not a release info"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(info);
    vestra::test::WriteFile(info, c.bytes);
    out = Play(nginx, "fresh-" + std::string(c.what), "--channel production --app-version 4", &status);
    EXPECT_EQ(status, 5) << out;
    EXPECT_NE(out.find("Updater: the server's version list " + nginx.Url("/hot/DLC/production/Linux/ver") +
                       " is refused: its release info " + nginx.Url("/hot/DLC/production/Linux/ver.release") + " " +
                       c.says),
              std::string::npos)
        << out;
  }
  fs::remove(info);
  vestra::test::WriteFile(info, good);

  out = Vestra(rollout + " --finish", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_TRUE(Read(tree() / "production/Linux/ver") == v2);
  EXPECT_FALSE(fs::exists(info));
  out = Play(nginx, "old-app-2", "--channel production", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_TRUE(Read(dir_ / "old-app-2/DLC/ver") == v2) << "finished: every install, whatever its app";
  const nlohmann::json history = History("production");
  ASSERT_EQ(history.size(), 5u) << history.dump(2);
  EXPECT_EQ(history[1]["action"], "rollout");
  EXPECT_EQ(history[1]["percent"], 50);
  EXPECT_EQ(history[1]["stable"], 1);
  EXPECT_EQ(history[4]["action"], "rollout-finished");
}

}  // namespace
