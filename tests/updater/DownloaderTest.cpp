// The Downloader on the engine's frame against the test server: queuing through the slots,
// stop and restart, retries, progress and speed, the display texts and the size bookkeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <tuple>

#include "tests/updater/DownloadFixture.h"
#include "tests/support/TestServer.h"

using namespace downloadtest;
using platform::engine::Engine;
using platform::engine::LogLevel;
using Tessel::Downloader;
using Tessel::DownloadPtr;
using vestra::test::Fault;
using vestra::test::ReadFile;
using vestra::test::TestServer;
using vestra::test::WriteFile;

namespace {

struct File {
  std::string name, body;
};

struct DownloaderTest : DownloadFixture {
  TestServer server;
  Downloader* downloader = nullptr;
  std::vector<File> files;
  int finished = 0;

  void SetUp() override {
    downloader = NewDownloader();
    downloader->onFinished = [this] { ++finished; };
  }

  std::string Path(const std::string& name) const { return "/Android/" + name; }

  DownloadPtr Add(const std::string& name, size_t size, uint32_t seed) {
    files.push_back({name, Body(size, seed)});
    server.Serve(Path(name), files.back().body);
    return downloader->AddDownload(server.Url(Path(name)), name, Dlc() + name, HashOf(files.back().body),
                                   int64_t(size));
  }

  std::vector<int32_t> Ids(const std::vector<DownloadPtr>& list) const {
    std::vector<int32_t> ids;
    for (const auto& d : list) ids.push_back(d->id);
    return ids;
  }

  void ExpectAllInPlace() {
    for (const File& f : files) {
      EXPECT_EQ(ReadFile(Dlc() + f.name), f.body) << f.name;
      EXPECT_FALSE(std::filesystem::exists(Dlc() + HashOf(f.body))) << f.name << ": temporary file left";
    }
  }
};

// With and without chaining finished transfers to the next within a frame: the same rules.
TEST_F(DownloaderTest, FiveDownloadsGoThroughThreeSlotsAndFinishOnce) {
  for (float budget : {0.0f, Downloader::DefaultFrameBudget}) {
    SCOPED_TRACE(budget);
    downloader->Clear();
    console.Clear();
    files.clear();
    finished = 0;
    downloader->frameBudget = budget;
    for (int i = 0; i < 5; ++i) Add("f" + std::to_string(i) + (budget > 0 ? "b" : ""), 20000 + i * 1000, 100 + i);
    downloader->StartDownload();
    EXPECT_EQ(Ids(downloader->queued()), (std::vector<int32_t>{0, 1, 2}));
    size_t most = 0;
    ASSERT_TRUE(RunUntil([&] {
      most = std::max(most, downloader->progressing().size());
      return finished > 0;
    }));
    EXPECT_LE(most, 3u);
    Engine::RunFrames(3, 0.02);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(downloader->started());
    ExpectAllInPlace();

    std::vector<std::string> done;
    for (const auto& line : console.Lines())
      if (line.rfind("OnFinished:", 0) == 0) done.push_back(line);
    EXPECT_EQ(done, (std::vector<std::string>{"OnFinished:1, 5", "OnFinished:2, 5", "OnFinished:3, 5",
                                              "OnFinished:4, 5", "OnFinished:5, 5"}));
    auto lines = console.Lines();
    for (const File& f : files) {
      std::string url = server.Url(Path(f.name));
      for (const std::string& line : {"Start Download：" + url, "Start Download:" + url, "Complete Download：" + url})
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    }
    // Indexes 3 and 4 were queued by finishes, never before the first three started.
    auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    EXPECT_LT(at("OnFinished:1, 5"), at("Start Download:" + server.Url(Path(files[3].name))));
    EXPECT_LT(at("OnFinished:2, 5"), at("Start Download:" + server.Url(Path(files[4].name))));
  }
}

TEST_F(DownloaderTest, StopKeepsPartialFilesAndRestartResumesWhatIsNotYetComplete) {
  downloader->frameBudget = 0;
  Add("s0", 200000, 1);
  Add("s1", 200000, 2);
  Add("s2", 3000, 3);
  Add("s3", 5000, 4);
  server.SetFault(Path("s0"), {Fault::Stall, 65536, 1});
  server.SetFault(Path("s1"), {Fault::Stall, 32768, 1});
  server.SetFault(Path("s3"), {Fault::Stall, 0, 1});  // queued by the finish of s2: kept from finishing early
  downloader->StartDownload();
  auto d = [&](int i) { return downloader->downloads()[size_t(i)]; };
  ASSERT_TRUE(RunUntil([&] {
    return downloader->IsCompleted(2) && d(0)->position == 65536 && d(1)->position == 32768;
  }));
  DownloadPtr before0 = d(0);
  downloader->Stop();
  EXPECT_FALSE(downloader->started());
  EXPECT_NE(d(0), before0) << "running downloads are replaced by clones";
  EXPECT_EQ(d(0)->position, 0);
  EXPECT_EQ(std::filesystem::file_size(Dlc() + HashOf(files[0].body)), 65536u);
  EXPECT_EQ(std::filesystem::file_size(Dlc() + HashOf(files[1].body)), 32768u);
  server.ClearFaults();
  server.ReleaseStalls();

  downloader->Restart();
  EXPECT_EQ(Ids(downloader->queued()), (std::vector<int32_t>{0, 1, 3}));
  ASSERT_TRUE(RunUntil([&] { return finished > 0; }));
  Engine::RunFrames(3, 0.02);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(server.RequestCount(Path("s2")), 1u) << "a completed download is not fetched again";
  EXPECT_EQ(server.Requests(Path("s0")).back().range, "bytes=65536-");
  EXPECT_EQ(server.Requests(Path("s1")).back().range, "bytes=32768-");
  ExpectAllInPlace();
}

TEST_F(DownloaderTest, RestartWithoutStopDoesNotInterruptRunningTransfers) {
  downloader->frameBudget = 0;
  Add("r0", 100000, 1);
  server.SetFault(Path("r0"), {Fault::Stall, 1000, 1});
  downloader->StartDownload();
  ASSERT_TRUE(RunUntil([&] { return downloader->downloads()[0]->position == 1000; }));
  downloader->Restart();
  Engine::RunFrames(2, 0.02);
  EXPECT_EQ(server.RequestCount(Path("r0")), 1u);
  EXPECT_EQ(downloader->progressing().size(), 1u);
  server.ReleaseStalls();  // the stalled transfer is cut off, fails verification and is retried
  ASSERT_TRUE(RunUntil([&] { return finished > 0; }));
  ExpectAllInPlace();
}

// Every failure is retried at once and without limit; each ends with the file verified.
TEST_F(DownloaderTest, FailedDownloadsAreRetriedUntilTheyVerify) {
  struct Case {
    const char* what;
    Fault fault;
    uint64_t at;
    int times;
    std::string errorPart;
  };
  const Case cases[] = {
      {"500 three times", Fault::Status500, 0, 3, "500"},
      {"dropped mid-body", Fault::DropMidBody, 30000, 2, "transfer closed"},
      {"short body", Fault::ShortBody, 10, 1, "transfer closed"},
      {"wrong bytes", Fault::WrongBytes, 12345, 2, "下载文件哈希异常:"},
  };
  int seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console.Clear();
    downloader->Clear();
    files.clear();
    finished = 0;
    std::string name = "retry" + std::to_string(++seed);
    Add(name, 100000, uint32_t(seed));
    server.SetFault(Path(name), {c.fault, c.at, c.times});
    downloader->StartDownload();
    ASSERT_TRUE(RunUntil([&] { return finished > 0; }));
    EXPECT_EQ(finished, 1);
    std::string url = server.Url(Path(name));
    auto errors = console.Lines(LogLevel::Error);
    ASSERT_EQ(errors.size(), size_t(c.times));
    for (const auto& line : errors) {
      EXPECT_EQ(line.rfind("Download Error:" + url + ", ", 0), 0u) << line;
      EXPECT_NE(line.find(c.errorPart), std::string::npos) << line;
    }
    auto lines = console.Lines();
    EXPECT_EQ(size_t(std::count(lines.begin(), lines.end(), "Retry Download：" + url)), size_t(c.times));
    for (const auto& request : server.Requests(Path(name))) EXPECT_EQ(request.range, "bytes=0-");
    ExpectAllInPlace();
  }
}

// Retries wait on the engine's clock, longer each time (0.5 s doubling, with jitter that never
// takes off more than half), and stop after maxRetries: the downloader then pauses and says so
// once; nothing more is requested until Restart, which counts afresh.
TEST_F(DownloaderTest, RetriesBackOffAndEndAfterTheirBound) {
  struct Case {
    const char* what;
    float jitter;  // the random fraction
    std::vector<double> delays;
  };
  const Case cases[] = {
      {"the whole delays", 1.0f, {0.5, 1, 2, 4}},
      {"the least the jitter leaves", 0.0f, {0.25, 0.5, 1, 2}},
  };
  int seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    downloader->Clear();
    console.Clear();
    files.clear();
    downloader->backoff.random = [&] { return c.jitter; };
    std::vector<std::tuple<std::string, std::string, bool>> gaveUp;
    downloader->onGiveUp = [&](const std::string& url, const std::string& error, bool verification) {
      gaveUp.emplace_back(url, error, verification);
    };
    std::string name = "backoff" + std::to_string(++seed);
    Add(name, 1000, uint32_t(seed));
    server.SetFault(Path(name), {Fault::Status500, 0, -1});
    downloader->StartDownload();
    std::vector<double> sent;
    ASSERT_TRUE(RunUntil([&] {
      while (sent.size() < server.RequestCount(Path(name))) sent.push_back(platform::engine::Time::realtimeSinceStartup());
      return !gaveUp.empty();
    }, 0.01));
    ASSERT_EQ(sent.size(), 5u) << "one try and maxRetries (4) retries";
    for (size_t i = 1; i < sent.size(); ++i) {
      EXPECT_GE(sent[i] - sent[i - 1], c.delays[i - 1] - 1e-6) << i;
      EXPECT_LT(sent[i] - sent[i - 1], c.delays[i - 1] + 0.25) << i;  // frames until the server sees it
    }
    ASSERT_EQ(gaveUp.size(), 1u);
    EXPECT_EQ(std::get<0>(gaveUp[0]), server.Url(Path(name)));
    EXPECT_NE(std::get<1>(gaveUp[0]).find("500"), std::string::npos);
    EXPECT_FALSE(std::get<2>(gaveUp[0])) << "a failed transfer, not a verification";
    EXPECT_TRUE(downloader->gaveUp());
    EXPECT_FALSE(downloader->started());
    EXPECT_EQ(console.Lines(LogLevel::Error).size(), 6u) << "five Download Error lines and the one that gives up";
    EXPECT_TRUE(console.Contains("Download gave up after 5 attempts: " + server.Url(Path(name))));
    Engine::RunFrames(2000, 0.02);  // forty seconds: nothing more
    EXPECT_EQ(server.RequestCount(Path(name)), 5u);
    EXPECT_EQ(gaveUp.size(), 1u);

    server.ClearFaults();
    downloader->Restart();
    ASSERT_TRUE(RunUntil([&] { return finished > 0; }));
    EXPECT_FALSE(downloader->gaveUp());
    finished = 0;
  }
}

// A pass has a budget of retries across all its files, so many failing files do not multiply
// the requests; and a file whose bytes are wrong gives up as a verification failure.
TEST_F(DownloaderTest, APassGivesUpWhenItsRetriesRunOut) {
  downloader->backoff.first = 0;  // no waits: only the counts matter here
  downloader->maxPassRetries = 3;
  std::vector<bool> kinds;
  downloader->onGiveUp = [&](const std::string&, const std::string&, bool verification) { kinds.push_back(verification); };
  for (int i = 0; i < 3; ++i) {
    Add("bad" + std::to_string(i), 5000, uint32_t(40 + i));
    server.SetFault(Path("bad" + std::to_string(i)), {Fault::WrongBytes, 100, -1});
  }
  downloader->StartDownload();
  ASSERT_TRUE(RunUntil([&] { return !kinds.empty(); }));
  size_t requests = 0;
  for (int i = 0; i < 3; ++i) requests += server.RequestCount(Path("bad" + std::to_string(i)));
  // Three first tries and at most the pass's three retries (a retry granted just before another
  // failure ends the pass may never run).
  EXPECT_GE(requests, 3u + 1u);
  EXPECT_LE(requests, 3u + 3u);
  Engine::RunFrames(200, 0.02);
  size_t later = 0;
  for (int i = 0; i < 3; ++i) later += server.RequestCount(Path("bad" + std::to_string(i)));
  EXPECT_EQ(later, requests) << "nothing more after giving up";
  EXPECT_EQ(kinds, std::vector<bool>{true});
  EXPECT_TRUE(console.Contains("下载文件哈希异常:"));
  EXPECT_TRUE(console.Contains("The server's file does not match its version list"));
  EXPECT_TRUE(Downloader::IsVerificationError("下载文件长度异常:12"));
  EXPECT_FALSE(Downloader::IsVerificationError("unknown error: downloadedBytes < len"));
}

// Every redirect is a request to the server: an attempt may follow only as many as its retries
// have left, and a failed one counts each, so a redirect loop ends in the same bound as failing
// requests (it cost 33 requests per attempt). A redirect that leads to the file still works.
TEST_F(DownloaderTest, RedirectsCountAsAttempts) {
  struct Case {
    const char* what;
    bool loop;              // every file redirects to itself, for ever
    size_t requestsAtMost;  // over the three files
  };
  const Case cases[] = {
      {"a redirect loop", true, 3 * 5},  // maxRetries (4) + 1 requests per file
      {"one redirect to the file", false, 3 * 2},
  };
  downloader->backoff.first = 0;  // no waits: only the counts matter here
  int seed = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    downloader->Clear();
    console.Clear();
    files.clear();
    finished = 0;
    std::vector<std::string> errors;
    downloader->onGiveUp = [&](const std::string&, const std::string& error, bool) { errors.push_back(error); };
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
      const std::string name = "moved" + std::to_string(++seed);
      if (c.loop) {
        Add(name, 3000, uint32_t(seed));
        server.SetFault(Path(name), {Fault::Redirect, 0, -1, Path(name)});
        paths.push_back(Path(name));
      } else {
        // The list names the old path; the server sends the client to where the file is now.
        DownloadPtr d = Add(name, 3000, uint32_t(seed));
        server.Serve(Path("old/" + name), "");
        server.SetFault(Path("old/" + name), {Fault::Redirect, 0, -1, server.Url(Path(name))});
        d->url = server.Url(Path("old/" + name));
        paths.push_back(Path("old/" + name));
        paths.push_back(Path(name));
      }
    }
    downloader->StartDownload();
    ASSERT_TRUE(RunUntil([&] { return !errors.empty() || finished > 0; }));
    Engine::RunFrames(100, 0.02);  // two seconds: nothing more
    size_t requests = 0;
    for (const std::string& path : paths) requests += server.RequestCount(path);
    EXPECT_LE(requests, c.requestsAtMost);
    if (c.loop) {
      EXPECT_GE(requests, 5u) << "the first file to give up used its five";
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find("redirects followed"), std::string::npos) << errors[0];
      EXPECT_TRUE(console.Contains("Download gave up after 5 attempts: "));
      EXPECT_EQ(finished, 0);
    } else {
      EXPECT_EQ(requests, c.requestsAtMost);
      EXPECT_TRUE(errors.empty());
      EXPECT_EQ(finished, 1);
      ExpectAllInPlace();
    }
  }
}

// A download that fails after some bytes starts its file over: the position goes back, and the
// speed reported never goes below zero.
TEST_F(DownloaderTest, TheSpeedIsNeverNegative) {
  downloader->frameBudget = 0;
  downloader->sampleTime = 0.05f;
  downloader->backoff.first = 0.2f;
  Add("drop", 400000, 9);
  server.SetFault(Path("drop"), {Fault::WrongBytes, 399000, 1});
  std::vector<float> speeds;
  downloader->onUpdate = [&](int64_t, int64_t, float speed) { speeds.push_back(speed); };
  downloader->StartDownload();
  ASSERT_TRUE(RunUntil([&] { return finished > 0; }, 0.05));
  ASSERT_FALSE(speeds.empty());
  for (float v : speeds) EXPECT_GE(v, 0.0f);
  EXPECT_NE(std::find(speeds.begin(), speeds.end(), 0.0f), speeds.end()) << "the sample after the failure";
}

TEST_F(DownloaderTest, AddDownloadCountsOnlyTheBytesStillMissing) {
  std::string body = Body(300, 1);
  server.Serve(Path("p"), body);
  std::filesystem::create_directories(Dlc());
  WriteFile(Dlc() + HashOf(body), body.substr(0, 100));
  downloader->AddDownload(server.Url(Path("p")), "p", Dlc() + "p", HashOf(body), 300);
  Add("q", 50, 2);
  EXPECT_EQ(downloader->size(), 200 + 50);
  downloader->frameBudget = 0;
  downloader->sampleTime = 0;
  std::vector<std::pair<int64_t, int64_t>> reports;
  downloader->onUpdate = [&](int64_t position, int64_t size, float) { reports.emplace_back(position, size); };
  downloader->StartDownload();
  ASSERT_TRUE(RunUntil([&] { return finished > 0; }));
  EXPECT_EQ(downloader->GetDownloadSize(), 250);
  EXPECT_EQ(server.Requests(Path("p"))[0].range, "bytes=100-");
  ASSERT_FALSE(reports.empty());
  for (const auto& [position, size] : reports) {
    EXPECT_EQ(size, 250);
    EXPECT_GE(position, 0);
    EXPECT_LE(position, 250);
  }
  EXPECT_EQ(ReadFile(Dlc() + "p"), body);
}

TEST_F(DownloaderTest, SpeedIsSampledEverySampleTimeOfRealTimeAndReportedOnEveryFixedStep) {
  downloader->frameBudget = 0;
  Add("big", 400000, 1);
  server.SetFault(Path("big"), {Fault::Stall, 200000, 1});
  std::vector<float> fixedSpeeds;
  std::vector<double> reportTimes;
  downloader->onFixedUpdate = [&](float speed) { fixedSpeeds.push_back(speed); };
  downloader->onUpdate = [&](int64_t, int64_t, float) {
    reportTimes.push_back(platform::engine::Time::realtimeSinceStartup());
  };
  Engine::RunFrames(5, 0.02);
  EXPECT_EQ(fixedSpeeds, std::vector<float>(5, 0.0f)) << "reported while nothing runs, too";
  downloader->StartDownload();
  // Frames of 0.1 s: a sample every fifth frame.
  ASSERT_TRUE(RunUntil([&] { return downloader->downloads()[0]->position == 200000; }, 0.1));
  int64_t frames = 0;
  reportTimes.clear();
  fixedSpeeds.clear();
  while (frames < 20) {
    Engine::RunFrames(1, 0.1);
    ++frames;
  }
  EXPECT_EQ(reportTimes.size(), 4u);
  for (size_t i = 1; i < reportTimes.size(); ++i) EXPECT_NEAR(reportTimes[i] - reportTimes[i - 1], 0.5, 1e-3);
  EXPECT_EQ(fixedSpeeds.size(), 100u);  // five fixed steps per 0.1 s frame
  EXPECT_EQ(downloader->speed(), 0.0f) << "a stalled transfer shows as no speed";
  EXPECT_EQ(fixedSpeeds.back(), 0.0f);
  server.ReleaseStalls();
  ASSERT_TRUE(RunUntil([&] { return finished > 0; }, 0.1));
  ExpectAllInPlace();
}

// Identical content under two names in one directory names one temporary file: the second
// download waits until the first is done, then fetches its own copy.
TEST_F(DownloaderTest, DownloadsSharingATemporaryFileRunOneAfterTheOther) {
  std::string body = Body(150000, 42);
  files = {{"twin1", body}, {"twin2", body}};
  server.Serve(Path("twin1"), body);
  server.Serve(Path("twin2"), body);
  server.SetFault(Path("twin1"), {Fault::Stall, 50000, 1});
  downloader->AddDownload(server.Url(Path("twin1")), "twin1", Dlc() + "twin1", HashOf(body), int64_t(body.size()));
  downloader->AddDownload(server.Url(Path("twin2")), "twin2", Dlc() + "twin2", HashOf(body), int64_t(body.size()));
  downloader->StartDownload();
  ASSERT_TRUE(RunUntil([&] { return downloader->downloads()[0]->position == 50000; }));
  Engine::RunFrames(3, 0.02);
  EXPECT_EQ(server.RequestCount(Path("twin2")), 0u);
  EXPECT_EQ(Ids(downloader->queued()), std::vector<int32_t>{1});
  server.ReleaseStalls();
  ASSERT_TRUE(RunUntil([&] { return finished > 0; }));
  ExpectAllInPlace();
}

TEST_F(DownloaderTest, RefusedDownloadsAreNeverQueuedAndTheListDoesNotFinish) {
  Add("good", 1000, 1);
  auto bad = downloader->AddDownload(server.Url(Path("bad")), "../bad", Dlc() + "../bad", "cbf43926", 10);
  EXPECT_TRUE(bad->refused());
  auto errors = console.Lines(LogLevel::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Download refused: the name \"../bad\""), std::string::npos);
  downloader->StartDownload();
  EXPECT_EQ(Ids(downloader->queued()), std::vector<int32_t>{0});
  ASSERT_TRUE(RunUntil([&] { return downloader->IsCompleted(0); }));
  Engine::RunFrames(10, 0.02);
  EXPECT_EQ(finished, 0) << "a pass that lacks a file is not reported finished";
  EXPECT_EQ(server.RequestCount(Path("bad")), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "bad"));
  EXPECT_EQ(ReadFile(Dlc() + "good"), files[0].body);
}

TEST_F(DownloaderTest, ClearForgetsEverything) {
  Add("c0", 100000, 1);
  server.SetFault(Path("c0"), {Fault::Stall, 10, 1});
  downloader->StartDownload();
  ASSERT_TRUE(RunUntil([&] { return downloader->downloads()[0]->position == 10; }));
  downloader->Clear();
  EXPECT_TRUE(downloader->downloads().empty());
  EXPECT_TRUE(downloader->progressing().empty());
  EXPECT_TRUE(downloader->queued().empty());
  EXPECT_EQ(downloader->size(), 0);
  EXPECT_EQ(downloader->position(), 0);
  EXPECT_FALSE(downloader->started());
  server.ReleaseStalls();
  // A new list starts from id 0.
  files.clear();
  EXPECT_EQ(Add("c1", 100, 2)->id, 0);
  downloader->StartDownload();
  ASSERT_TRUE(RunUntil([&] { return finished > 0; }));
  EXPECT_EQ(ReadFile(Dlc() + "c1"), files[0].body);
}

// A full storage fails every write at once. The downloader must not retry that in a loop: it
// pauses every download and reports it once; a Restart after space was freed goes on.
TEST_F(DownloaderTest, AFullStoragePausesTheDownloadsAndIsReportedOnce) {
  Add("a", 30000, 31);
  DownloadPtr full = Add("b", 30000, 32);
  Add("c", 30000, 33);
  std::filesystem::create_directories(Dlc());
  // The temporary file of "b" is a device that is always full: writing it fails with ENOSPC.
  std::filesystem::create_symlink("/dev/full", full->tempPath());
  std::vector<std::string> reports;
  downloader->onStorageFull = [&](const std::string& error) { reports.push_back(error); };
  downloader->StartDownload();
  ASSERT_TRUE(RunUntil([&] { return !reports.empty(); }));
  Engine::RunFrames(50, 0.02);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("No space left on device"), std::string::npos) << reports[0];
  EXPECT_FALSE(downloader->started());
  EXPECT_EQ(server.RequestCount(Path("b")), 1u) << "not retried";
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(console.Lines(LogLevel::Error).size(), 2u) << "the failure and the pause, once each";

  // Space freed: the downloads go on from where they were.
  std::filesystem::remove(full->tempPath());
  downloader->Restart();
  ASSERT_TRUE(RunUntil([&] { return finished > 0; }));
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(reports.size(), 1u);
  ExpectAllInPlace();
}

TEST(DownloaderDisplay, SizeAndSpeedTexts) {
  struct SizeCase {
    int64_t bytes;
    const char* text;
  };
  for (const SizeCase& c : {SizeCase{0, "0.00B"}, {1023, "1023.00B"}, {1024, "1.00KB"}, {1536, "1.00KB"},
                            {1048575, "1023.00KB"}, {1048576, "1.00MB"}, {1572864, "1.50MB"},
                            {int64_t(5) << 30, "5120.00MB"}})
    EXPECT_EQ(Downloader::GetDisplaySize(c.bytes), c.text) << c.bytes;
  struct SpeedCase {
    float speed;
    const char* text;
  };
  for (const SpeedCase& c : {SpeedCase{0, "0.00B/s"}, {512, "512.00B/s"}, {1023.5f, "1023.50B/s"},
                             {1536, "1.50KB/s"}, {1048576, "1.00MB/s"}, {3.25f * 1048576, "3.25MB/s"}})
    EXPECT_EQ(Downloader::GetDisplaySpeed(c.speed), c.text) << c.speed;
}

}  // namespace
