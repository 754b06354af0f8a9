// `vestra play` over mobile links (MobileLink.h: network namespaces, vde2's wirefilter for delay
// and jitter, nftables for loss and partitions) from the shipped nginx site: a long round trip,
// a lossy link, and a link that drops for 10 s in the middle of a download. Every pass ends with
// the whole release installed; after the partition nothing the player had kept is fetched
// again. Skipped, saying why, where namespaces cannot be made (not root, an unprivileged
// container).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/MobileLink.h"
#include "tests/support/NginxServer.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/update/Versions.h"

namespace {

namespace fs = std::filesystem;
using vestra::test::MobileLink;
using vestra::test::NginxServer;

class MobileLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = MobileLink::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed: run ./run setup";
    fs::create_directories(root_ / "app/data");
    fs::copy(fs::path(VESTRA_EXECUTABLE).parent_path() / "builtin", root_ / "app/builtin", fs::copy_options::recursive);
  }
  // A release of one bundle of `size` incompressible bytes on the origin; its data file "res" is
  // what a first start downloads.
  void Publish(size_t size) {
    std::string bytes(size, '\0');
    std::mt19937 random(11);
    for (char& c : bytes) c = char(random());
    vestra::test::WriteFile(root_ / "src/Assets/Game/big.bytes", bytes);
    auto run = vestra::test::RunProcess({VESTRA_EXECUTABLE, "-q", "pack", (root_ / "src").string(),
                                         (root_ / "origin/hot/DLC/Linux").string(), "--version", "2",
                                         "--allow-downgrade"});  // each case publishes version 2 again
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    Tessel::VFilePtr res = Tessel::Versions::LoadVersions((root_ / "origin/hot/DLC/Linux/ver").string()).at(0);
    resHash_ = res->hash;
    resLength_ = res->len;
  }
  // The origin in the link's server namespace, with its access log.
  static NginxServer::Options Across(const MobileLink& link) {
    NginxServer::Options options;
    options.accessLog = true;
    options.netns = link.serverNamespace();
    options.address = MobileLink::kServerAddress;
    return options;
  }
  std::vector<std::string> Play(const MobileLink& link, const NginxServer& origin) const {
    return link.InClient({VESTRA_EXECUTABLE, "-v", "play", "--app", (root_ / "app").string(), "--data",
                          (root_ / "data").string(), "--platform", "LinuxPlayer", "--base-url",
                          origin.Url("/hot/DLC/"), "--ui", "lines", "--answer", "ok", "--timeout", "300"});
  }
  void ExpectInstalled(const vestra::test::RunResult& run) const {
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(vestra::test::ReadFile(root_ / "data/DLC/res"), vestra::test::ReadFile(root_ / "origin/hot/DLC/Linux/res"));
    EXPECT_EQ(vestra::test::ReadFile(root_ / "data/DLC/ver"), vestra::test::ReadFile(root_ / "origin/hot/DLC/Linux/ver"));
  }
  // (Range header, body bytes sent) of every request for the data file in the access log.
  std::vector<std::pair<std::string, uint64_t>> ResRequests(const NginxServer& origin) const {
    std::vector<std::pair<std::string, uint64_t>> out;
    std::istringstream log(origin.AccessLog());
    for (std::string line; std::getline(log, line);) {
      if (line.find("/res?v=") == std::string::npos) continue;
      std::istringstream fields(line);
      std::string connection, status;
      uint64_t sent = 0;
      fields >> connection >> status >> sent;
      const size_t quote = line.rfind("\"", line.size() - 2);
      out.emplace_back(line.substr(quote + 1, line.size() - quote - 2), sent);
    }
    return out;
  }

  vestra::test::TempDir dir_;
  fs::path root_ = dir_.path();
  std::string resHash_;
  int64_t resLength_ = 0;
  platform::engine::ConsoleCapture quiet_;
};

// A long round trip (with jitter) and a lossy link: the pass takes longer and ends the same.
TEST_F(MobileLinkTest, ALongRoundTripAndALossyLinkEndWithTheWholeRelease) {
  struct Case {
    const char* what;
    MobileLink::Shape shape;
    int loss;
    size_t size;
  } cases[] = {
      {"300 ms round trip, 20 ms jitter", {150, 10}, 0, 2 << 20},
      {"5% of the packets lost each way", {10, 0}, 5, 1 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "data");
    Publish(c.size);
    MobileLink link(c.shape);
    link.SetLoss(c.loss);
    NginxServer origin(root_ / "origin", Across(link));
    vestra::test::RunOptions options;
    options.errors = vestra::test::Errors::IntoOutput;
    const auto run = vestra::test::RunProcess(Play(link, origin), options);
    ExpectInstalled(run);
    if (c.loss > 0) {
      EXPECT_GT(link.Dropped(), 0) << "the link lost nothing";
    }
    uint64_t sent = 0;
    for (const auto& [range, bytes] : ResRequests(origin)) sent += bytes;
    EXPECT_EQ(sent, uint64_t(resLength_)) << "each byte fetched once:\n" << origin.AccessLog();
    std::printf("REPORT mobile link, %s: %lld bytes in %.1f s\n", c.what, (long long)resLength_, run.seconds);
  }
}

// The link drops every packet for 10 s once the player holds part of the data file. Once it is
// back the download goes on — on the same connection when TCP kept it, otherwise resumed with a
// range from what the player had kept — and nothing the player had written is fetched again.
TEST_F(MobileLinkTest, ALinkThatDropsForTenSecondsMidDownloadResumesWithoutFetchingTwice) {
  Publish(12 << 20);
  MobileLink link({20, 0});
  NginxServer origin(root_ / "origin", Across(link));
  vestra::test::RunOptions options;
  options.errors = vestra::test::Errors::IntoOutput;
  vestra::test::Process player(Play(link, origin), options);
  // The partition starts when the player has written a quarter of the file.
  const fs::path partial = root_ / "data/DLC" / resHash_;
  uintmax_t kept = 0;
  for (;;) {
    std::error_code ec;
    kept = fs::file_size(partial, ec);
    if (!ec && kept >= uintmax_t(resLength_ / 4)) break;
    ASSERT_FALSE(fs::exists(root_ / "data/DLC/res")) << "the download ended before the link dropped";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  link.SetPartitioned(true);
  std::this_thread::sleep_for(std::chrono::seconds(10));  // the outage itself, not a wait for a result
  const int64_t dropped = link.Dropped();
  link.SetPartitioned(false);
  EXPECT_GT(dropped, 0) << "nothing tried to cross the partition";
  const auto run = player.Wait();
  ExpectInstalled(run);
  const auto requests = ResRequests(origin);
  ASSERT_FALSE(requests.empty());
  uint64_t sent = 0;
  for (size_t i = 0; i < requests.size(); ++i) {
    sent += requests[i].second;
    if (i == 0) continue;
    // A resumed request starts at or past what the player held when the link dropped.
    ASSERT_TRUE(requests[i].first.starts_with("bytes=")) << requests[i].first;
    EXPECT_GE(std::stoull(requests[i].first.substr(6)), kept) << "bytes the player had kept were fetched again";
  }
  std::printf("REPORT mobile link, 10 s partition at %ju of %lld bytes: %zu request(s), %llu bytes sent (%llu lost "
              "in flight and fetched again), %.1f s\n",
              kept, (long long)resLength_, requests.size(), (unsigned long long)sent,
              (unsigned long long)(sent - uint64_t(resLength_)), run.seconds);
}

// A link that drops for 10 s and comes back without the connection (the server's side was reset
// meanwhile, as after a middlebox lost its state): the player's transfer, stalled, fails at the
// low-speed limit, and its retry asks with a range for the rest after what it had kept; nothing
// that had arrived is fetched again.
TEST_F(MobileLinkTest, ALinkBackWithoutTheConnectionResumesWithARangeFromWhatWasKept) {
  Publish(12 << 20);
  MobileLink link({20, 0});
  NginxServer origin(root_ / "origin", Across(link));
  vestra::test::RunOptions options;
  options.errors = vestra::test::Errors::IntoOutput;
  vestra::test::Process player(Play(link, origin), options);
  const fs::path partial = root_ / "data/DLC" / resHash_;
  uintmax_t kept = 0;
  for (;;) {
    std::error_code ec;
    kept = fs::file_size(partial, ec);
    if (!ec && kept >= uintmax_t(resLength_ / 4)) break;
    ASSERT_FALSE(fs::exists(root_ / "data/DLC/res")) << "the download ended before the link dropped";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  link.SetPartitioned(true, /*forgetConnections=*/true);
  std::this_thread::sleep_for(std::chrono::seconds(10));  // the outage itself, not a wait for a result
  link.SetPartitioned(false);
  const auto run = player.Wait();
  ExpectInstalled(run);
  const auto requests = ResRequests(origin);
  ASSERT_EQ(requests.size(), 2u) << origin.AccessLog();
  EXPECT_EQ(requests[0].first, "bytes=0-");
  ASSERT_TRUE(requests[1].first.starts_with("bytes=")) << requests[1].first;
  const uint64_t from = std::stoull(requests[1].first.substr(6));
  EXPECT_GE(from, kept) << "bytes the player had kept were fetched again";
  EXPECT_EQ(requests[1].second, uint64_t(resLength_) - from) << "the retry asks only for the rest";
  EXPECT_NE(run.out.find("Operation too slow"), std::string::npos) << run.out;
  std::printf("REPORT mobile link, 10 s partition losing the connection at %ju of %lld bytes: resumed with %s, %llu "
              "bytes lost in flight and fetched again, %.1f s\n",
              kept, (long long)resLength_, requests[1].first.c_str(),
              (unsigned long long)(requests[0].second - from), run.seconds);
}

}  // namespace
