// One Download against the fault-injecting test server: fresh and resumed transfers, temporary
// files that are already whole, verification by hash and by size, and the names it refuses.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/updater/DownloadFixture.h"
#include "tests/support/Crc32Forge.h"
#include "tests/support/TestServer.h"
#include "vestra/update/Sha256.h"

using namespace downloadtest;
using platform::engine::LogLevel;
using Tessel::Download;
using Tessel::DownloadPtr;
using vestra::test::Fault;
using vestra::test::ReadFile;
using vestra::test::TestServer;
using vestra::test::WriteFile;

namespace {

struct DownloadTest : DownloadFixture {
  TestServer server;
  int completions = 0;

  DownloadPtr Make(const std::string& file, const std::string& body, std::string hash = {}) {
    server.Serve("/Android/" + file, body);
    auto d = std::make_shared<Download>();
    d->url = server.Url("/Android/" + file);
    d->name = file;
    d->savePath = Dlc() + file;
    d->hash = hash.empty() ? HashOf(body) : hash;
    d->len = int64_t(body.size());
    d->completed = [this](Download&) { ++completions; };
    std::filesystem::create_directories(Dlc());
    return d;
  }

  bool Finish(const DownloadPtr& d) {
    d->Start();
    return platform::web::PumpUntil([&] { return d->finished(); });
  }
};

TEST_F(DownloadTest, FreshTransferAsksFromByteZeroAndMovesTheVerifiedFileIntoPlace) {
  std::string body = Body(300 * 1024, 1);
  DownloadPtr d = Make("ui.bundle", body);
  ASSERT_TRUE(Finish(d));
  EXPECT_EQ(d->error, "");
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(d->completed, nullptr);
  EXPECT_EQ(ReadFile(d->savePath), body);
  EXPECT_FALSE(std::filesystem::exists(d->tempPath()));
  EXPECT_EQ(d->tempPath(), Dlc() + d->hash);  // "{0}/{1}": directory + "/" + hash, no doubled slash
  EXPECT_EQ(d->position, d->len);
  EXPECT_FLOAT_EQ(d->GetProgress(), 1.0f);
  ASSERT_EQ(server.Requests("/Android/ui.bundle").size(), 1u);
  EXPECT_EQ(server.Requests("/Android/ui.bundle")[0].range, "bytes=0-");
  EXPECT_EQ(console.Lines(), (std::vector<std::string>{"Start Download：" + d->url, "Complete Download：" + d->url}));
}

TEST_F(DownloadTest, PartialTemporaryFileIsResumedWithARangeAndContinuesAtItsEnd) {
  std::string body = Body(64 * 1024, 2);
  DownloadPtr d = Make("a.bundle", body);
  WriteFile(d->tempPath(), body.substr(0, 1024));
  ASSERT_TRUE(Finish(d));
  EXPECT_EQ(d->error, "");
  EXPECT_EQ(ReadFile(d->savePath), body);
  ASSERT_EQ(server.Requests("/Android/a.bundle").size(), 1u);
  EXPECT_EQ(server.Requests("/Android/a.bundle")[0].range, "bytes=1024-");
}

// The temporary file already holds len bytes or more: no request, straight to verification.
TEST_F(DownloadTest, WholeTemporaryFileIsVerifiedWithoutARequest) {
  struct Case {
    const char* what;
    bool extra;  // one byte more than len
    bool wrong;  // right length, wrong content
    std::string error;
  };
  std::string body = Body(5000, 3);
  std::string hash = HashOf(body);
  const Case cases[] = {
      {"whole and right", false, false, ""},
      {"one byte too long", true, false, "下载文件哈希异常:" + hash},
      {"right length, wrong bytes", false, true, "下载文件哈希异常:" + hash},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    completions = 0;
    std::filesystem::remove_all(Dlc());
    DownloadPtr d = Make("b.bundle", body);
    std::string kept = body;
    if (c.extra) kept += 'x';
    if (c.wrong) kept[100] ^= 0x55;
    WriteFile(d->tempPath(), kept);
    size_t before = server.RequestCount("/Android/b.bundle");
    d->Start();
    EXPECT_TRUE(d->finished());
    EXPECT_EQ(server.RequestCount("/Android/b.bundle"), before);
    EXPECT_EQ(d->error, c.error);
    EXPECT_FALSE(std::filesystem::exists(d->tempPath()));
    if (c.error.empty()) {
      EXPECT_EQ(ReadFile(d->savePath), body);
      EXPECT_EQ(completions, 1);
    } else {
      EXPECT_FALSE(std::filesystem::exists(d->savePath)) << "a file that fails is never moved into place";
      EXPECT_EQ(completions, 0);
    }
  }
}

TEST_F(DownloadTest, LengthMismatchIsReportedWhenOnlyTheSizeIsChecked) {
  Tessel::Versions::verifyBy = Tessel::VerifyBy::Size;
  std::string body = Body(5000, 4);
  DownloadPtr d = Make("c.bundle", body);
  WriteFile(d->tempPath(), body + "xyz");
  d->Start();
  EXPECT_EQ(d->error, "下载文件长度异常:5003");
  EXPECT_FALSE(std::filesystem::exists(d->tempPath()));
  EXPECT_FALSE(std::filesystem::exists(d->savePath));
}

TEST_F(DownloadTest, UpperCaseHashTextVerifies) {
  std::string body = Body(20000, 5);
  std::string upper = HashOf(body);
  for (auto& ch : upper) ch = char(std::toupper((unsigned char)ch));
  ASSERT_NE(upper, HashOf(body));
  DownloadPtr d = Make("D.bundle", body, upper);
  // Both ways: streamed (hash kept while receiving) and read back from a whole temporary file.
  ASSERT_TRUE(Finish(d));
  EXPECT_EQ(d->error, "");
  EXPECT_EQ(ReadFile(d->savePath), body);
  std::filesystem::remove(d->savePath);
  DownloadPtr again = d->Clone();
  WriteFile(again->tempPath(), body);
  again->Start();
  EXPECT_EQ(again->error, "");
  EXPECT_EQ(ReadFile(again->savePath), body);
}

TEST_F(DownloadTest, SizeModeAcceptsAFileOfTheRightLengthWhateverItsBytes) {
  Tessel::Versions::verifyBy = Tessel::VerifyBy::Size;
  std::string body = Body(4096, 6);
  std::string other = Body(4096, 7);
  DownloadPtr d = Make("e.bundle", body);
  WriteFile(d->tempPath(), other);
  d->Start();
  EXPECT_EQ(d->error, "");
  EXPECT_EQ(ReadFile(d->savePath), other);
}

TEST_F(DownloadTest, ServerThatIgnoresTheRangeRestartsTheTemporaryFileFromZero) {
  std::string body = Body(100 * 1024, 8);
  DownloadPtr d = Make("f.bundle", body);
  server.SetFault("/Android/f.bundle", {Fault::IgnoreRange, 0, -1});
  WriteFile(d->tempPath(), body.substr(0, 4096));
  ASSERT_TRUE(Finish(d));
  EXPECT_EQ(d->error, "");
  EXPECT_EQ(server.Requests("/Android/f.bundle")[0].range, "bytes=4096-");
  EXPECT_EQ(ReadFile(d->savePath), body) << "not the old prefix followed by the whole body";
  EXPECT_EQ(server.RequestCount("/Android/f.bundle"), 1u) << "verified at the first try";
  EXPECT_TRUE(console.Contains("ignored the range"));
}

TEST_F(DownloadTest, RequestFailuresEndTheTransferDeleteTheTemporaryFileAndKeepTheirText) {
  struct Case {
    const char* what;
    Fault fault;
    uint64_t at;
    std::string errorPart;
  };
  const Case cases[] = {
      {"500", Fault::Status500, 0, "500"},
      {"dropped mid-body", Fault::DropMidBody, 10000, "transfer closed"},
      {"short body", Fault::ShortBody, 100, "transfer closed"},
      {"wrong bytes", Fault::WrongBytes, 777, "下载文件哈希异常:"},
  };
  std::string body = Body(50000, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    completions = 0;
    DownloadPtr d = Make("g.bundle", body);
    server.SetFault("/Android/g.bundle", {c.fault, c.at, 1});
    ASSERT_TRUE(Finish(d));
    EXPECT_NE(d->error.find(c.errorPart), std::string::npos) << d->error;
    EXPECT_FALSE(std::filesystem::exists(d->tempPath()));
    EXPECT_FALSE(std::filesystem::exists(d->savePath));
    EXPECT_EQ(completions, 0);
    // The retry asks from zero and succeeds.
    d->Retry();
    ASSERT_TRUE(platform::web::PumpUntil([&] { return d->finished(); }));
    EXPECT_EQ(d->error, "");
    EXPECT_EQ(server.Requests("/Android/g.bundle").back().range, "bytes=0-");
    EXPECT_EQ(ReadFile(d->savePath), body);
    EXPECT_EQ(completions, 1);
    std::filesystem::remove(d->savePath);
    server.ClearFaults();
  }
}

// A body longer than the list says is cut off once it passes len: it could never verify, and an
// endless answer must not fill the storage.
TEST_F(DownloadTest, BodyLongerThanTheListedLengthIsCutOff) {
  std::string body = Body(2 << 20, 13);
  DownloadPtr d = Make("long.bundle", body, HashOf(body.substr(0, 1000)));
  d->len = 1000;
  ASSERT_TRUE(Finish(d));
  EXPECT_EQ(d->error.rfind("下载文件长度异常:", 0), 0u) << d->error;
  EXPECT_FALSE(std::filesystem::exists(d->tempPath()));
  EXPECT_FALSE(std::filesystem::exists(d->savePath));
  EXPECT_EQ(completions, 0);
}

TEST_F(DownloadTest, MissingTemporaryFileAtVerificationIsReportedAndNothingIsDeleted) {
  std::string body = Body(100, 10);
  DownloadPtr d = Make("h.bundle", body);
  d->CheckError();
  EXPECT_EQ(d->error, "文件不存在");
  EXPECT_EQ(completions, 0);
}

// Hash texts and names come from the server's list; they must not reach outside the directory.
TEST_F(DownloadTest, HashTextsAndNamesThatCouldLeaveTheDirectoryAreRefused) {
  struct Case {
    std::string name, hash;
    const char* part;
  };
  const Case cases[] = {
      {"a.bundle", "../evil", "hash text \"../evil\""},
      {"a.bundle", "sub/evil", "hash text \"sub/evil\""},
      {"a.bundle", "..", "hash text \"..\""},
      {"a.bundle", "", "hash text \"\""},
      {"a.bundle", "ev\\il", "hash text"},
      {"../evil", "cbf43926", "name \"../evil\""},
      {"/etc/evil", "cbf43926", "name \"/etc/evil\""},
      {"", "cbf43926", "name \"\""},
  };
  std::string body = Body(100, 11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.hash);
    auto d = std::make_shared<Download>();
    d->url = server.Url("/Android/x");
    d->name = c.name;
    d->savePath = Dlc() + "sub/" + c.name;
    d->hash = c.hash;
    d->len = 100;
    WriteFile(dir / "evil", "keep");
    EXPECT_TRUE(d->refused());
    d->Start();
    EXPECT_TRUE(d->finished());
    EXPECT_NE(d->error.find(c.part), std::string::npos) << d->error;
    EXPECT_NE(d->error.find("check the server's version list"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "evil"), "keep");
    d->CheckError();
    EXPECT_EQ(ReadFile(dir / "evil"), "keep");
  }
  EXPECT_EQ(server.RequestCount("/Android/x"), 0u);
  EXPECT_FALSE(std::filesystem::exists(Dlc() + "sub"));
}

// A hash text names the temporary file. One that names an installed file ("res", "ver", another
// bundle) must not make the download verify that file, fail, and delete it.
TEST_F(DownloadTest, HashTextsOtherThanEightHexDigitsAreRefusedAndInstalledFilesStay) {
  std::string body = Body(100, 14);
  std::filesystem::create_directories(Dlc());
  const std::string installed(4096, 'i');  // at least len bytes: it would go straight to verification
  for (const char* file : {"res", "ver", "ver.tmp", "ui.bundle"}) WriteFile(Dlc() + file, installed);
  for (const char* hash : {"res", "ver", "ver.tmp", "ui.bundle", "cbf4392", "cbf439260", "cbf4392g", " cbf4392",
                           "0x123456"}) {
    SCOPED_TRACE(hash);
    server.Serve("/Android/n.bundle", body);
    auto d = std::make_shared<Download>();
    d->url = server.Url("/Android/n.bundle");
    d->name = "n.bundle";
    d->savePath = Dlc() + "n.bundle";
    d->hash = hash;
    d->len = int64_t(body.size());
    d->completed = [this](Download&) { ++completions; };
    EXPECT_TRUE(d->refused());
    EXPECT_NE(d->RefusalReason().find("is not 8 hexadecimal digits"), std::string::npos) << d->RefusalReason();
    d->Start();
    EXPECT_TRUE(d->finished());
    d->CheckError();
    EXPECT_FALSE(std::filesystem::exists(d->savePath));
  }
  for (const char* file : {"res", "ver", "ver.tmp", "ui.bundle"})
    EXPECT_TRUE(ReadFile(Dlc() + file) == installed) << file << " was changed or deleted";
  EXPECT_EQ(server.RequestCount("/Android/n.bundle"), 0u);
  EXPECT_EQ(completions, 0);

  // Eight hexadecimal digits in either case are a hash text.
  DownloadPtr upper = Make("m.bundle", body);
  for (auto& ch : upper->hash) ch = char(std::toupper((unsigned char)ch));
  EXPECT_FALSE(upper->refused());
  ASSERT_TRUE(Finish(upper));
  EXPECT_EQ(upper->error, "");
  EXPECT_EQ(ReadFile(upper->savePath), body);
}

// A server that sends a byte now and then never lets the speed fall to 0, so only the low-speed
// limit ends the transfer. What arrived is kept: the retry resumes it with a range.
TEST_F(DownloadTest, ATrickleIsEndedByTheLowSpeedLimitAndTheRetryResumes) {
  std::string body = Body(50000, 16);
  DownloadPtr d = Make("slow.bundle", body);
  d->lowSpeedLimit = 1000;  // bytes per second, on average over
  d->lowSpeedTime = 1;      // seconds
  server.SetFault("/Android/slow.bundle", {Fault::Trickle, 1000, 1});
  d->Start();
  ASSERT_TRUE(platform::web::PumpUntil([&] { return d->finished(); }, std::chrono::seconds(15)))
      << "the trickle was not ended";
  EXPECT_NE(d->error.find("Operation too slow"), std::string::npos) << d->error;
  EXPECT_EQ(completions, 0);
  ASSERT_TRUE(std::filesystem::exists(d->tempPath())) << "the bytes that arrived are kept";
  const auto kept = std::filesystem::file_size(d->tempPath());
  EXPECT_GE(kept, 1000u);
  EXPECT_EQ(ReadFile(d->tempPath()), body.substr(0, kept));

  d->Retry();
  ASSERT_TRUE(platform::web::PumpUntil([&] { return d->finished(); }));
  EXPECT_EQ(d->error, "");
  EXPECT_EQ(server.Requests("/Android/slow.bundle").back().range, "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(ReadFile(d->savePath), body);
  EXPECT_EQ(completions, 1);
}

TEST_F(DownloadTest, CloneKeepsTheIdentityAndStartsFresh) {
  std::string body = Body(100, 12);
  DownloadPtr d = Make("i.bundle", body);
  d->sha256 = Tessel::Sha256::Text(Tessel::Sha256::Of(std::string_view(body)));
  d->id = 7;
  d->position = 50;
  d->error = "x";
  DownloadPtr c = d->Clone();
  EXPECT_EQ(c->id, 7);
  EXPECT_EQ(c->url, d->url);
  EXPECT_EQ(c->name, d->name);
  EXPECT_EQ(c->savePath, d->savePath);
  EXPECT_EQ(c->hash, d->hash);
  EXPECT_EQ(c->len, d->len);
  EXPECT_NE(c->completed, nullptr);
  EXPECT_EQ(c->position, 0);
  EXPECT_EQ(c->error, "");
  EXPECT_EQ(c->lowSpeedLimit, d->lowSpeedLimit);
  EXPECT_EQ(c->lowSpeedTime, d->lowSpeedTime);
  EXPECT_EQ(c->sha256, d->sha256);
  EXPECT_FALSE(c->finished());
  EXPECT_EQ(d->ToString(), d->url + ", size:100, hash:" + d->hash);
}

// A signed list gives every file its SHA-256 too. CRC-32 is linear, so a file can be made to
// match a listed hash text on purpose; the SHA-256, run over the data as it arrives (and over a
// kept prefix once), catches it whichever way the file reached the disk.
TEST_F(DownloadTest, TheSignedSha256CatchesAFileForgedToMatchItsCrc) {
  const std::string body = Body(200 * 1024, 13);
  std::string forged = body;
  forged[5000] ^= 0x20;
  vestra::test::ForgeCrc32(forged, vestra::test::Crc32(body));
  ASSERT_EQ(HashOf(forged), HashOf(body));
  auto shaOf = [](const std::string& s) { return Tessel::Sha256::Text(Tessel::Sha256::Of(std::string_view(s))); };
  const std::string mismatch =
      std::string(Download::kSha256Mismatch) + "expected " + shaOf(body) + ", got " + shaOf(forged);

  struct Case {
    const char* what;
    std::string served;
    std::string kept;       // already in the temporary file
    bool withSha;
    bool ignoreRange;       // the server answers 200 with everything
    bool verifyBySize;
    std::string error;
    int requests;
  } cases[] = {
      {"without the digest the forged file passes", forged, "", false, false, false, "", 1},
      {"a forged answer", forged, "", true, false, false, mismatch, 1},
      {"a forged answer with verifyBy Size", forged, "", true, false, true, mismatch, 1},
      {"the right answer after a kept prefix", body, body.substr(0, 70000), true, false, false, "", 1},
      {"a forged rest after a right prefix", forged, body.substr(0, 4000), true, false, false, mismatch, 1},
      {"a kept prefix the server ignores", body, forged.substr(0, 9000), true, true, false, "", 1},
      {"a whole kept file that is right", body, body, true, false, false, "", 0},
      {"a whole kept file that is forged", body, forged, true, false, false, mismatch, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tessel::Versions::verifyBy = c.verifyBySize ? Tessel::VerifyBy::Size : Tessel::VerifyBy::Hash;
    const std::string file = "f" + std::to_string(n++) + ".bundle";
    DownloadPtr d = Make(file, c.served, HashOf(body));
    if (c.withSha) d->sha256 = shaOf(body);
    if (c.ignoreRange) server.SetFault("/Android/" + file, {Fault::IgnoreRange, 0, -1});
    if (!c.kept.empty()) WriteFile(d->tempPath(), c.kept);
    const int before = completions;
    ASSERT_TRUE(Finish(d));
    EXPECT_EQ(d->error, c.error);
    EXPECT_EQ(server.Requests("/Android/" + file).size(), size_t(c.requests));
    EXPECT_FALSE(std::filesystem::exists(d->tempPath()));
    if (c.error.empty()) {
      EXPECT_EQ(completions, before + 1);
      EXPECT_EQ(ReadFile(d->savePath), c.withSha ? body : c.served);
    } else {
      EXPECT_EQ(completions, before);
      EXPECT_FALSE(std::filesystem::exists(d->savePath)) << "a file that fails never reaches its place";
      EXPECT_TRUE(Tessel::Downloader::IsVerificationError(d->error));
    }
  }
}

// A body of several MiB arrives in blocks large enough for their SHA-256 to run on a pool thread
// beside the write: the digest still covers every byte in order, a kept prefix included, and a
// change anywhere (with the CRC-32 forged to match) is caught.
TEST_F(DownloadTest, TheSignedSha256OfALargeBodyCoversEveryBlockInOrder) {
  const std::string body = Body(6 * 1024 * 1024 + 123, 29);
  auto shaOf = [](const std::string& s) { return Tessel::Sha256::Text(Tessel::Sha256::Of(std::string_view(s))); };
  auto forge = [&](size_t at) {
    std::string forged = body;
    forged[at] ^= 0x01;
    vestra::test::ForgeCrc32(forged, vestra::test::Crc32(body));
    return forged;
  };
  // Two halves of the body swapped at a block-sized boundary: the same bytes, another order.
  std::string swapped = body.substr(3 * 1024 * 1024) + body.substr(0, 3 * 1024 * 1024);
  vestra::test::ForgeCrc32(swapped, vestra::test::Crc32(body));
  struct Case {
    const char* what;
    std::string served;
    size_t kept;  // bytes of the served body already in the temporary file
    bool right;
  } cases[] = {
      {"the right body", body, 0, true},
      {"the right body after a kept prefix", body, 1024 * 1024 + 3, true},
      {"a byte changed in the first MiB", forge(700 * 1024), 0, false},
      {"a byte changed in the fifth MiB", forge(5 * 1024 * 1024 + 17), 0, false},
      {"a byte changed after a kept prefix", forge(4 * 1024 * 1024), 2 * 1024 * 1024, false},
      {"its halves swapped", swapped, 0, false},
  };
  Tessel::Versions::verifyBy = Tessel::VerifyBy::Hash;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = "large" + std::to_string(n++) + ".bundle";
    DownloadPtr d = Make(file, c.served, HashOf(body));
    d->sha256 = shaOf(body);
    if (c.kept > 0) WriteFile(d->tempPath(), c.served.substr(0, c.kept));
    const int before = completions;
    ASSERT_TRUE(Finish(d));
    if (c.right) {
      EXPECT_EQ(d->error, "");
      EXPECT_EQ(completions, before + 1);
      EXPECT_TRUE(ReadFile(d->savePath) == body) << "the installed file is not the body";  // 6 MiB: not printed
    } else {
      EXPECT_EQ(d->error, std::string(Download::kSha256Mismatch) + "expected " + shaOf(body) + ", got " + shaOf(c.served));
      EXPECT_EQ(completions, before);
      EXPECT_FALSE(std::filesystem::exists(d->savePath));
    }
    EXPECT_FALSE(std::filesystem::exists(d->tempPath()));
  }
}

}  // namespace
