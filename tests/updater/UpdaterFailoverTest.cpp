// Several servers of the same releases (baseURLs): a dead one (connection refused), one that
// answers 503, one that serves a truncated file, in front of a good one; the pass goes on through
// the next base and fails only when every base failed, and then its prompt says so.
#include "tests/updater/UpdaterFixture.h"

#include <fmt/format.h>

#include <memory>

#include "tests/support/Ports.h"
#include "vestra/updater/BaseUrlList.h"

namespace updatertest {
namespace {

using Strings = std::vector<std::string>;

const std::map<std::string, std::string> kV1 = {{"Assets/Game/hello.txt", "hello v1"},
                                                {"Assets/Game/UI/title.txt", "title v1"}};
const std::map<std::string, std::string> kV2 = {{"Assets/Game/hello.txt", "hello v2, longer"},
                                                {"Assets/Game/UI/title.txt", "title v2"}};

TEST(BaseUrlListTest, SplitsAddsSlashesAndMovesOnOnlyFromThePreferredBase) {
  EXPECT_EQ(Tessel::BaseUrlList::Split(" http://a/x/, http://b/x;http://c/x \n"),
            (Strings{"http://a/x/", "http://b/x", "http://c/x"}));
  EXPECT_TRUE(Tessel::BaseUrlList::Split(" , ").empty());
  Tessel::BaseUrlList bases({"http://a/x", "", "http://b/x/", "http://c/x"});
  ASSERT_EQ(bases.size(), 3u);
  EXPECT_EQ(bases[0], "http://a/x/");
  EXPECT_EQ(bases.preferred(), 0u);
  bases.Failed(0);
  EXPECT_EQ(bases.preferred(), 1u);
  EXPECT_EQ(bases.NextFor(0), 1u) << "a request that failed on the old base goes to the preferred one";
  bases.Failed(0);  // another request that was under way on the dead base
  EXPECT_EQ(bases.preferred(), 1u) << "does not move the list again";
  EXPECT_EQ(bases.NextFor(1), 2u);
  EXPECT_FALSE(bases.AllFailed());
  bases.Failed(1);
  bases.Failed(2);
  EXPECT_TRUE(bases.AllFailed());
  EXPECT_EQ(bases.failed(), 3u);
  EXPECT_EQ(bases.preferred(), 0u) << "round again";
  bases.ClearFailures();
  EXPECT_FALSE(bases.HasFailed(0));
  EXPECT_EQ(bases.preferred(), 0u);
}

// A second server of the same files, faulty in one way.
enum class Mirror { Dead, Answers503, TruncatedBundle, StallsBundle };

class UpdaterFailoverTest : public UpdaterTest {
 protected:
  // A base URL of a server of the kind; the served files are those of the good server, below
  // root_/"server" (TruncatedBundle: a copy of them whose `bundle` lost its second half;
  // StallsBundle: `bundle` stops after 100 bytes until the server goes).
  std::string MirrorBase(Mirror kind, const Release& r, const std::string& bundle = {}) {
    if (kind == Mirror::Dead) return fmt::format("http://127.0.0.1:{}/hot/DLC/", vestra::test::UnusedLoopbackPort());
    auto& server = mirrors_.emplace_back(std::make_unique<vestra::test::TestServer>());
    if (kind == Mirror::Answers503) {
      server->ServeDirectory(root_ / "server");
      for (const char* name : {"ver", "res"}) server->SetFault(std::string("/hot/DLC/Linux/") + name, {vestra::test::Fault::Status503});
      for (const std::string& b : r.bundles) server->SetFault("/hot/DLC/Linux/" + b, {vestra::test::Fault::Status503});
    } else if (kind == Mirror::StallsBundle) {
      server->ServeDirectory(root_ / "server");
      server->SetFault("/hot/DLC/Linux/" + bundle, {vestra::test::Fault::Stall, 100});
    } else {
      fs::path copy = root_ / ("mirror" + std::to_string(mirrors_.size()));
      fs::remove_all(copy);
      fs::copy(root_ / "server", copy, fs::copy_options::recursive);
      const std::string whole = r.Read(bundle);
      vestra::test::WriteFile(copy / "hot/DLC/Linux" / bundle, whole.substr(0, whole.size() / 2));
      server->ServeDirectory(copy);
    }
    return server->Url("/hot/DLC/");
  }
  std::string GameBundle(const Release& r) const {
    for (const std::string& b : r.bundles)
      if (b.find("ui") == std::string::npos && b.find("manifest") == std::string::npos) return b;
    return r.bundles.front();
  }
  std::vector<std::unique_ptr<vestra::test::TestServer>> mirrors_;
};

// The faulty server first, the good one second: the pass completes with every file verified,
// and the good server is asked for each file once.
TEST_F(UpdaterFailoverTest, AFaultyFirstBaseIsPassedOverForTheNextOne) {
  struct Case {
    const char* name;
    Mirror kind;
    bool listFromGood;  // the faulty server cannot give the version list either
  };
  const Case cases[] = {
      {"connection refused", Mirror::Dead, true},
      {"503 Service Unavailable", Mirror::Answers503, true},
      {"a truncated bundle", Mirror::TruncatedBundle, false},
      {"a bundle that stalls", Mirror::StallsBundle, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Release v1 = Build("v1", 1, kV1);
    Release v2 = Build("v2", 2, kV2);
    Package(v1);
    Publish(v2);
    const std::string game = GameBundle(v2);
    const std::string faulty = MirrorBase(c.kind, v2, game);
    const size_t listBefore = server_.RequestCount("/hot/DLC/Linux/ver");
    const size_t gameBefore = server_.RequestCount("/hot/DLC/Linux/" + game);
    platform::engine::ConsoleCapture capture;
    MakeUpdater([&](Tessel::Updater& u) { u.baseURLs = faulty + " " + server_.Url("/hot/DLC/"); });
    downloader->backoff.random = [] { return 0.0f; };
    downloader->lowSpeedTime = 1;  // a stall fails within a second
    ASSERT_TRUE(RunToHandOver());
    ASSERT_EQ(handedOver.size(), 1u) << (Prompt() ? Prompt()->content() : "no prompt");
    EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer");
    EXPECT_EQ(LoadText("Assets/Game/UI/title.txt"), "title v2");
    EXPECT_EQ(server_.RequestCount("/hot/DLC/Linux/ver") - listBefore, c.listFromGood ? 1u : 0u);
    EXPECT_EQ(server_.RequestCount("/hot/DLC/Linux/" + game) - gameBefore, 1u);
    if (c.kind == Mirror::TruncatedBundle || c.kind == Mirror::StallsBundle) {
      EXPECT_EQ(mirrors_.back()->RequestCount("/hot/DLC/Linux/" + game), 1u);
      EXPECT_TRUE(capture.Contains("Download: " + game + " goes on from the next server, " + server_.Url("/hot/DLC/")));
    }
    if (c.kind == Mirror::StallsBundle) {
      // What arrived before the stall is a true prefix: the next base is asked for the rest.
      EXPECT_EQ(server_.Requests("/hot/DLC/Linux/" + game).back().range, "bytes=100-");
      mirrors_.back()->ReleaseStalls();
    }
    if (c.kind == Mirror::Answers503) {
      EXPECT_EQ(mirrors_.back()->RequestCount("/hot/DLC/Linux/ver"), 1u) << "asked once, then the next base";
    }
    TearDown();
    mirrors_.clear();
    fs::remove_all(root_ / "writable");
    fs::remove_all(root_ / "releases");
  }
}

// A base that accepts the version list request and then sends nothing is left at the low-speed
// limit (the Downloader's) for the next base, as a failed one is.
TEST_F(UpdaterFailoverTest, ABaseThatStallsTheListIsLeftForTheNext) {
  Release v1 = Build("v1", 1, kV1);
  Release v2 = Build("v2", 2, kV2);
  Package(v1);
  Publish(v2);
  auto& stalling = mirrors_.emplace_back(std::make_unique<vestra::test::TestServer>());
  stalling->ServeDirectory(root_ / "server");
  stalling->SetFault("/hot/DLC/Linux/ver", {vestra::test::Fault::Stall, 10});
  platform::engine::ConsoleCapture capture;
  MakeUpdater([&](Tessel::Updater& u) {
    u.baseURLs = stalling->Url("/hot/DLC/") + " " + server_.Url("/hot/DLC/");
    u.versionBackoff.random = [] { return 0.0f; };
  });
  downloader->lowSpeedTime = 1;
  ASSERT_TRUE(RunToHandOver());
  ASSERT_EQ(handedOver.size(), 1u) << (Prompt() ? Prompt()->content() : "");
  EXPECT_EQ(server_.RequestCount("/hot/DLC/Linux/ver"), 1u);
  EXPECT_TRUE(capture.Contains("Updater: the version list request failed: Operation too slow."));
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer");
  stalling->ReleaseStalls();
}

// Every base fails the version list: each is asked, and the prompt keeps its text and says that
// all of them failed. Retry asks again, through the bases, once the backoff allows.
TEST_F(UpdaterFailoverTest, WhenEveryBaseFailsTheListThePromptSaysSo) {
  Release v1 = Build("v1", 1, kV1);
  Package(v1);
  Publish(v1);
  const std::string dead = MirrorBase(Mirror::Dead, v1);
  const std::string busy = MirrorBase(Mirror::Answers503, v1);
  server_.SetFault("/hot/DLC/Linux/ver", {vestra::test::Fault::Status500, 0, 1});
  platform::engine::ConsoleCapture capture;
  MakeUpdater([&](Tessel::Updater& u) {
    u.baseURLs = dead + "," + busy + "," + server_.Url("/hot/DLC/");
    u.versionAttempts = 1;  // at least once per base all the same
    u.versionBackoff.random = [] { return 0.0f; };
  });
  ASSERT_TRUE(RunToHandOver());
  auto box = Prompt();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->content(), "Failed to get server version：HTTP/1.1 500 Internal Server Error (all 3 servers failed)");
  EXPECT_EQ(updater->failure(), Tessel::PassFailure::Network);
  EXPECT_EQ(mirrors_.back()->RequestCount("/hot/DLC/Linux/ver"), 1u);
  EXPECT_EQ(server_.RequestCount("/hot/DLC/Linux/ver"), 1u);
  box->HandleEvent(MessageBox::EventId::Ok);
  ASSERT_TRUE(RunToHandOver());
  ASSERT_EQ(handedOver.size(), 1u) << "the last base answers now";
  EXPECT_EQ(server_.RequestCount("/hot/DLC/Linux/ver"), 2u);
}

// Every base fails a download (one serves it truncated, the other answers 503): the download is
// tried through both, within its bounds, and the download prompt says that all servers failed.
TEST_F(UpdaterFailoverTest, WhenEveryBaseFailsADownloadTheDownloadPromptSaysSo) {
  Release v1 = Build("v1", 1, kV1);
  Release v2 = Build("v2", 2, kV2);
  Package(v1);
  Publish(v2);
  const std::string game = GameBundle(v2);
  const std::string truncated = MirrorBase(Mirror::TruncatedBundle, v2, game);
  server_.SetFault("/hot/DLC/Linux/" + game, {vestra::test::Fault::Status503});
  platform::engine::ConsoleCapture capture;
  MakeUpdater([&](Tessel::Updater& u) { u.baseURLs = truncated + " " + server_.Url("/hot/DLC/"); });
  downloader->backoff.random = [] { return 0.0f; };
  ASSERT_TRUE(RunUntil([&] { return Prompt() != nullptr; }, 0.02, 4000));
  EXPECT_EQ(Prompt()->content(), "Resource download timeout! (all 2 servers failed)");
  EXPECT_EQ(Prompt()->okText() + "/" + Prompt()->noText(), "Restart/Quit");
  const size_t asked = mirrors_.back()->RequestCount("/hot/DLC/Linux/" + game) + server_.RequestCount("/hot/DLC/Linux/" + game);
  EXPECT_EQ(asked, 5u) << "one try and four retries, alternating";
  EXPECT_GE(server_.RequestCount("/hot/DLC/Linux/" + game), 2u);
  EXPECT_TRUE(handedOver.empty());
  server_.ClearFaults();
  Prompt()->HandleEvent(MessageBox::EventId::Ok);  // Restart
  ASSERT_TRUE(RunToHandOver());
  ASSERT_EQ(handedOver.size(), 1u);
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer");
}

// The window of a release published during a pass: the player holds v2's list, the server (or a
// cache in front) answers v2's URL of a bundle with v3's bytes, so its checks fail until the
// retries run out. Restart then runs a new pass that asks for the list again, and v3 installs.
TEST_F(UpdaterFailoverTest, RestartAfterFilesFailedTheirChecksAsksForTheListAgain) {
  Release v1 = Build("v1", 1, kV1);
  Release v2 = Build("v2", 2, kV2);
  Release v3 = Build("v3", 3, {{"Assets/Game/hello.txt", "hello v3, longer still"}, {"Assets/Game/UI/title.txt", "title v2"}});
  Package(v1);
  Publish(v2);
  const std::string game = GameBundle(v2);
  vestra::test::WriteFile(root_ / "server/hot/DLC/Linux" / game, v3.Read(game));  // v3's bytes, v2's list
  platform::engine::ConsoleCapture capture;
  MakeUpdater();
  downloader->backoff.random = [] { return 0.0f; };
  ASSERT_TRUE(RunUntil([&] { return Prompt() != nullptr; }, 0.02, 4000));
  EXPECT_EQ(Prompt()->content(), "Resource download timeout!");
  EXPECT_EQ(updater->failure(), Tessel::PassFailure::Verification);
  EXPECT_EQ(server_.RequestCount("/hot/DLC/Linux/ver"), 1u);
  Publish(v3);  // the release is whole on the server now
  Prompt()->HandleEvent(MessageBox::EventId::Ok);
  ASSERT_TRUE(RunToHandOver());
  ASSERT_EQ(handedOver.size(), 1u) << (Prompt() ? Prompt()->content() : "");
  EXPECT_TRUE(capture.Contains("Updater: files did not match the version list; asking the server for the list again"));
  EXPECT_EQ(server_.RequestCount("/hot/DLC/Linux/ver"), 2u) << "the list was asked for again";
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v3, longer still");
  EXPECT_EQ(LoadText("Assets/Game/UI/title.txt"), "title v2");
}

// One base behaves exactly as baseURL alone: no failover line, the texts of before.
TEST_F(UpdaterFailoverTest, ASingleBaseInTheListIsTheOneBaseOfBefore) {
  Release v1 = Build("v1", 1, kV1);
  Package(v1);
  Publish(v1);
  server_.SetFault("/hot/DLC/Linux/ver", {vestra::test::Fault::Status503, 0, 3});
  platform::engine::ConsoleCapture quiet;
  MakeUpdater([&](Tessel::Updater& u) { u.baseURLs = server_.Url("/hot/DLC"); u.versionBackoff.random = [] { return 0.0f; }; });
  ASSERT_TRUE(RunToHandOver());
  ASSERT_TRUE(Prompt());
  EXPECT_EQ(Prompt()->content(), "Failed to get server version：HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(updater->GetDownloadURL("ver"), server_.Url("/hot/DLC/Linux/ver"));
}

}  // namespace
}  // namespace updatertest
