#include "tests/support/Ports.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/web/BufferDownloadHandler.h"
#include "vestra/platform/web/FileDownloadHandler.h"
#include "vestra/platform/web/Transport.h"
#include "vestra/platform/web/WebRequest.h"
#include "tests/support/ResettingServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace platform::web;
using vestra::test::Fault;
using vestra::test::FaultPlan;
using vestra::test::GeneratedBody;
using vestra::test::GeneratedByte;
using vestra::test::ResettingServer;
using vestra::test::TempDir;
using vestra::test::TestServer;

namespace {

// The deadline is generous: the largest bodies take a while under the sanitizers on a loaded
// machine.
void RunToEnd(WebRequest& request) {
  // A failed assertion leaves only this helper; the calling test goes on with an unfinished
  // request, and its own checks run next.
  ASSERT_TRUE(PumpUntil([&] { return request.IsDone(); }, std::chrono::minutes(3)))
      << "request to " << request.url() << " never ended";
}

// Gives an empty string when the request has no buffer handler, for example after Dispose.
std::string TextOf(const WebRequest& request) {
  auto* buffer = request.downloadHandler<BufferDownloadHandler>();
  return buffer ? buffer->text() : std::string();
}

// Records every callback, checks the body against the generated pattern as it streams by.
class RecordingHandler : public StreamingDownloadHandler {
 public:
  bool ReceiveData(std::span<const uint8_t> block) override {
    events.push_back('d');
    if (lengthCalls == 0 && !sawDataFirst) sawDataFirst = true;
    for (uint8_t b : block) {
      // bytes counts what has come so far, so offset + bytes is this byte's place in the whole
      // pattern, however the body was cut into blocks. A lost, repeated or swapped part shows up
      // as mismatches, without the body being kept in memory.
      if (b != GeneratedByte(offset + bytes)) ++mismatches;
      ++bytes;
    }
    // Returning false tells the request to stop the transfer.
    return goOn;
  }
  void ReceiveContentLength(uint64_t length) override {
    ++lengthCalls;
    announced = length;
    events.push_back('l');
  }
  void CompleteContent() override {
    ++completeCalls;
    // Copied during the callback, so a test can show that the error was already set when the
    // handler was told of the end.
    errorAtComplete = requestError();
    events.push_back('c');
  }
  void AbortContent() override {
    ++abortCalls;
    events.push_back('a');
  }

  uint64_t offset = 0;  // where the body starts in the generated pattern
  bool goOn = true;
  uint64_t bytes = 0, mismatches = 0, announced = 0;
  int lengthCalls = 0, completeCalls = 0, abortCalls = 0;
  bool sawDataFirst = false;
  std::string errorAtComplete;
  // One letter per callback in the order they came: l for the length, d for a block, c for
  // completion, a for an abort.
  std::string events;
};

// Collapses "lddddc" to "ldc" for readable order checks.
std::string Shape(const std::string& events) {
  std::string out;
  // Only neighbours are merged, so a callback that comes back later stays visible: "lddld" becomes
  // "ldld".
  for (char c : events)
    if (out.empty() || out.back() != c) out.push_back(c);
  return out;
}

class WebRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTransportSettings(TransportSettings{}); }
  void TearDown() override { SetTransportSettings(TransportSettings{}); }
  TestServer server;
};

}  // namespace

TEST_F(WebRequestTest, GetKeepsTheBodyInMemory) {
  server.Serve("/hello.txt", "hello, 世界");
  auto request = WebRequest::Get(server.Url("/hello.txt"));
  request->Send();
  EXPECT_FALSE(request->IsDone());  // nothing changes between pumps
  RunToEnd(*request);
  EXPECT_EQ(request->error(), "");
  EXPECT_EQ(request->responseCode(), 200);
  EXPECT_EQ(TextOf(*request), "hello, 世界");
  // Counts bytes, not characters: seven for "hello, " and three for each of the two Chinese
  // characters in UTF-8, 13 in all.
  EXPECT_EQ(request->downloadedBytes(), std::string("hello, 世界").size());
  EXPECT_FLOAT_EQ(request->downloadProgress(), 1.0f);
  EXPECT_FLOAT_EQ(request->downloadHandler()->GetProgress(), 1.0f);
}

// Redirects are followed up to the request's limit; each is a request of its own, and the
// request tells how many it followed, also when one too many failed it.
TEST_F(WebRequestTest, RedirectsAreFollowedUpToTheLimitAndCounted) {
  server.Serve("/file", "the body");
  server.Serve("/moved", "");
  server.SetFault("/moved", {Fault::Redirect, 0, -1, "/file"});
  server.Serve("/loop", "");
  server.SetFault("/loop", {Fault::Redirect, 0, -1, "/loop"});
  struct Case {
    const char* path;
    long limit;  // -1: the default
    std::string error, body;
    long followed;
    size_t requests;  // to the path
  };
  const Case cases[] = {
      {"/moved", -1, "", "the body", 1, 1},
      {"/moved", 0, "Maximum (0) redirects followed", "", 0, 1},
      {"/loop", 2, "Maximum (2) redirects followed", "", 2, 3},
      {"/loop", -1, "Maximum (32) redirects followed", "", 32, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
    const size_t before = server.RequestCount(c.path);
    auto request = WebRequest::Get(server.Url(c.path));
    if (c.limit >= 0) request->SetMaxRedirects(c.limit);
    request->Send();
    RunToEnd(*request);
    EXPECT_EQ(request->error(), c.error);
    EXPECT_EQ(TextOf(*request), c.body);
    EXPECT_EQ(request->redirectCount(), c.followed);
    EXPECT_EQ(server.RequestCount(c.path) - before, c.requests);
  }
}

// The header is set by the caller and passed on as it stands, so the request has to cope with each
// answer a server may give to it.
TEST_F(WebRequestTest, RangeHeaderSelectsTheBytes) {
  const std::string body = GeneratedBody(0, 4096);
  server.Serve("/f", body);
  server.SetFault("/ignored", {Fault::IgnoreRange});
  server.Serve("/ignored", body);
  // With a body of 4096 bytes, "bytes=1024-" leaves 3072, "bytes=-5" means the last five, from
  // 4091, and "bytes=4096-" starts just past the end and gets 416. A server that ignores the range
  // answers 200 with the whole body, which is no error; a caller can tell this only by the code.
  struct Case {
    std::string path, range;
    long code;
    std::string expected;
    std::string error;
  } cases[] = {
      {"/f", "bytes=1024-", 206, body.substr(1024), ""},
      {"/f", "bytes=0-", 206, body, ""},
      {"/f", "bytes=10-19", 206, body.substr(10, 10), ""},
      {"/f", "bytes=-5", 206, body.substr(4091), ""},
      {"/f", "bytes=4096-", 416, "", "HTTP/1.1 416 Range Not Satisfiable"},
      {"/ignored", "bytes=1024-", 200, body, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.range);
    auto request = WebRequest::Get(server.Url(c.path));
    request->SetRequestHeader("Range", c.range);
    request->Send();
    RunToEnd(*request);
    EXPECT_EQ(request->responseCode(), c.code);
    EXPECT_EQ(request->error(), c.error);
    // For the refused range only the code and the error are compared, not the text the handler may
    // hold.
    if (c.error.empty()) {
      EXPECT_EQ(TextOf(*request), c.expected);
    }
    EXPECT_EQ(server.Requests(c.path).back().range, c.range);
  }
}

TEST_F(WebRequestTest, FailuresEndWithAnErrorText) {
  server.Serve("/short", GeneratedBody(0, 100000));
  // The number means different things for the two faults: here 100 bytes are missing at the end,
  // while for DropMidBody below 5000 are sent, leaving 95000 of the 100000.
  server.SetFault("/short", {Fault::ShortBody, 100});
  server.Serve("/dropped", GeneratedBody(0, 100000));
  server.SetFault("/dropped", {Fault::DropMidBody, 5000});
  server.Serve("/broken", "x");
  server.SetFault("/broken", {Fault::Status500});
  // The two servers differ in the second argument: 1000 resets the connection in the middle of the
  // body, 0 before any answer.
  ResettingServer resetting(100000, 1000);
  ResettingServer resettingAtOnce(100000, 0);
  TempDir dir;

  // Only a part of each error is compared, since the rest of the text may hold ports, paths or
  // other details of the run.
  struct Case {
    std::string name, url, errorPart;
  } cases[] = {
      {"refused port", "http://127.0.0.1:" + std::to_string(vestra::test::UnusedLoopbackPort()) + "/ver", "Couldn't connect to server"},
      {"not found", server.Url("/missing"), "HTTP/1.1 404 Not Found"},
      {"server error", server.Url("/broken"), "HTTP/1.1 500 Internal Server Error"},
      {"short body", server.Url("/short"), "transfer closed with 100 bytes remaining to read"},
      {"dropped mid-body", server.Url("/dropped"), "transfer closed with 95000 bytes remaining to read"},
      {"reset mid-body", resetting.Url("/res"), "Connection reset by peer"},
      {"reset before answering", resettingAtOnce.Url("/res"), "Connection reset by peer"},
      {"missing file", "file://" + (dir / "nothing").string(), "Couldn't open file"},
      {"unsupported scheme", "gopher://127.0.0.1/", "gopher"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHandler handler;  // outlives the request
    auto request = std::make_unique<WebRequest>(c.url);
    request->SetDownloadHandler(handler);
    request->Send();
    RunToEnd(*request);
    EXPECT_NE(request->error().find(c.errorPart), std::string::npos) << request->error();
    // A failed transfer still ends in CompleteContent, once and with the error already readable;
    // AbortContent is not called. A handler therefore has to look at the error before it treats
    // its data as complete.
    EXPECT_EQ(handler.completeCalls, 1);
    EXPECT_EQ(handler.errorAtComplete, request->error());
    EXPECT_EQ(handler.abortCalls, 0);
  }
}

// Data is collected in a ".part" file beside the target, so the old file has to survive a failure
// and no partial file may stay behind. The last case is the hard one, as 1000 bytes have arrived
// by the time the connection drops.
TEST_F(WebRequestTest, FailedFetchLeavesTheFileItWouldReplace) {
  TempDir dir;
  dir.Write("DLC/ver", "last good list");
  server.Serve("/ver", GeneratedBody(0, 50000));
  struct Case {
    std::string name;
    FaultPlan fault;
    std::string path;
  } cases[] = {
      {"not found", {}, "/nothing"},
      {"server error", {Fault::Status500}, "/ver"},
      {"dropped", {Fault::DropMidBody, 1000}, "/ver"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the fault of the round before; the "not found" case sets an empty plan because its
    // path is not served at all.
    server.SetFault("/ver", c.fault);
    WebRequest request(server.Url(c.path));
    request.SetDownloadHandler(std::make_unique<FileDownloadHandler>(dir / "DLC/ver"));
    request.Send();
    RunToEnd(request);
    EXPECT_NE(request.error(), "");
    EXPECT_EQ(dir.Read("DLC/ver"), "last good list");
    EXPECT_FALSE(dir.Exists("DLC/ver.part"));
  }
  // Without the fault the same URL succeeds. The target's directories do not exist yet, so the
  // handler has to create them.
  server.ClearFaults();
  WebRequest request(server.Url("/ver"));
  request.SetDownloadHandler(std::make_unique<FileDownloadHandler>(dir / "DLC/new/dir/ver"));
  request.Send();
  RunToEnd(request);
  EXPECT_EQ(request.error(), "");
  EXPECT_EQ(dir.Read("DLC/new/dir/ver"), GeneratedBody(0, 50000));
  EXPECT_FALSE(dir.Exists("DLC/new/dir/ver.part"));
}

// A handler of the caller's own may dispose its request from CompleteContent and go away at
// once (a download whose completion clears the list that owns it): the request must not touch
// it after that. (Reading it would be a use after free, which the sanitizer build reports.)
TEST_F(WebRequestTest, AHandlerMayGoAwayOnceItDisposedItsRequestInCompleteContent) {
  // The handler owns the request and the request refers back to the handler, so neither goes away
  // by itself; CompleteContent ends both.
  struct SelfEnding : StreamingDownloadHandler {
    std::unique_ptr<WebRequest> request;
    bool* ended = nullptr;
    void CompleteContent() override {
      // The order matters: dispose while the request still exists, report through a flag that
      // lives outside, and delete last, since no member may be touched after that.
      request->Dispose();
      *ended = true;
      // This also destroys the request through its unique_ptr, while the request's own call to
      // CompleteContent is still on the stack.
      delete this;
    }
  };
  server.Serve("/body", GeneratedBody(0, 1000));
  bool ended = false;
  auto* handler = new SelfEnding;
  handler->ended = &ended;
  handler->request = std::make_unique<WebRequest>(server.Url("/body"));
  WebRequest* request = handler->request.get();
  // Passed by reference, so the request does not own the handler and its delete is the only one.
  request->SetDownloadHandler(*handler);
  request->Send();
  // Waits for the outside flag, because neither the handler nor the request may be read once it is
  // set.
  ASSERT_TRUE(platform::web::PumpUntil([&] { return ended; }));
}

TEST_F(WebRequestTest, FileDownloadLongerThanItsLimitIsRefusedAndNothingKept) {
  TempDir dir;
  dir.Write("ver", "last good list");
  server.Serve("/ver", GeneratedBody(0, 50000));
  // The body has 50000 bytes: one limit lies far below, one a single byte short, and one is exact
  // and accepted, so the limit is inclusive. The accepted round comes last because it replaces the
  // old file that the others expect to find.
  for (uint64_t limit : {10000u, 49999u, 50000u}) {
    SCOPED_TRACE(limit);
    WebRequest request(server.Url("/ver"));
    auto handler = std::make_unique<FileDownloadHandler>(dir / "ver");
    handler->SetMaxLength(limit);
    request.SetDownloadHandler(std::move(handler));
    request.Send();
    RunToEnd(request);
    EXPECT_FALSE(dir.Exists("ver.part"));
    if (limit < 50000) {
      EXPECT_EQ(request.error(), "The answer is longer than " + std::to_string(limit) +
                                     " bytes, the most accepted for ver; it was not saved");
      EXPECT_EQ(dir.Read("ver"), "last good list");
    } else {
      EXPECT_EQ(request.error(), "");
      EXPECT_EQ(dir.Read("ver"), GeneratedBody(0, 50000));
    }
  }
}

// An empty body brings no bytes to write, yet the download succeeded, so the file has to be made
// all the same. Its existence is checked on its own, since an empty read would not prove it.
TEST_F(WebRequestTest, FileDownloadOfAnEmptyBodyMakesAnEmptyFile) {
  TempDir dir;
  server.Serve("/empty", "");
  WebRequest request(server.Url("/empty"));
  request.SetDownloadHandler(std::make_unique<FileDownloadHandler>(dir / "empty"));
  request.Send();
  RunToEnd(request);
  EXPECT_EQ(request.error(), "");
  EXPECT_TRUE(dir.Exists("empty"));
  EXPECT_EQ(dir.Read("empty"), "");
}

TEST_F(WebRequestTest, FileUrlsWithAndWithoutRange) {
  TempDir dir;
  const std::string body = GeneratedBody(0, 300000);
  auto path = dir.Write("packaged/ver", body);
  // The empty string stands for a request without the header. With the range, the first 1024 of
  // 300000 bytes are skipped and 298976 remain.
  for (std::string range : {"", "bytes=1024-"}) {
    SCOPED_TRACE(range);
    auto request = WebRequest::Get("file://" + path.string());
    if (!range.empty()) request->SetRequestHeader("Range", range);
    request->Send();
    RunToEnd(*request);
    EXPECT_EQ(request->error(), "");
    EXPECT_EQ(TextOf(*request), range.empty() ? body : body.substr(1024));
  }
}

// Sends 256 MiB through a buffer limited to 1 MiB; with one block of up to 512 KiB on top, the
// peak may reach 1.5 MiB. The handler checks bytes as they pass, so the test does not hold the
// body either.
TEST_F(WebRequestTest, LargeBodyStreamsThroughBoundedBuffers) {
  const uint64_t size = 256ull << 20;
  TransportSettings settings;
  settings.bufferLimit = 1 << 20;
  SetTransportSettings(settings);
  // The statistics outlast a request, so they are cleared for the peak to belong to this transfer
  // alone.
  ResetTransportStats();
  server.ServeGenerated("/big", size);
  RecordingHandler handler;  // outlives the request, which may still use it when it ends
  WebRequest request(server.Url("/big"));
  request.SetDownloadHandler(handler);
  request.Send();
  RunToEnd(request);
  EXPECT_EQ(request.error(), "");
  EXPECT_EQ(handler.bytes, size);
  EXPECT_EQ(handler.mismatches, 0u);
  EXPECT_EQ(handler.announced, size);
  // The length comes once and before the first block, and completion follows the last one.
  EXPECT_EQ(Shape(handler.events), "ldc");
  EXPECT_EQ(request.downloadedBytes(), size);
  // One block past the limit at most: what libcurl hands over in one callback.
  EXPECT_LE(GetTransportStats().peakBufferedBytes, settings.bufferLimit + (512u << 10));
}

// Shows that a full buffer holds back the server instead of growing, and that the transfer goes on
// without loss once pumping starts.
TEST_F(WebRequestTest, TransferPausesWhileTheMainThreadLags) {
  const uint64_t size = 128ull << 20;
  TransportSettings settings;
  settings.bufferLimit = 1 << 20;
  SetTransportSettings(settings);
  ResetTransportStats();
  server.ServeGenerated("/big", size);
  RecordingHandler handler;  // outlives the request, which may still use it when it ends
  WebRequest request(server.Url("/big"));
  request.SetDownloadHandler(handler);
  request.Send();
  // No pumps for a while: the worker fills its buffer, pauses, and the server is held back
  // (what it got out sits in the buffer and the sockets' queues, far below the whole body).
  // How soon the buffer fills depends on the machine's load: wait for the pause itself (a
  // loaded machine under the sanitizers may need more than the half second of lag).
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The loop ends on the first pause or after a minute; the check below then tells the two apart.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (GetTransportStats().pauses == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(GetTransportStats().pauses, 1u);
  // A quarter is 32 MiB, which leaves ample room for socket queues beside the 1 MiB buffer.
  EXPECT_LT(server.BytesSent("/big"), size / 4);
  // Callbacks run only while the test pumps, so the handler has seen nothing, although data is
  // waiting.
  EXPECT_EQ(handler.bytes, 0u);
  // Pumping empties the buffer, which lets the paused worker continue to the end.
  RunToEnd(request);
  EXPECT_EQ(request.error(), "");
  EXPECT_EQ(handler.bytes, size);
  EXPECT_EQ(handler.mismatches, 0u);
}

// A stop asked for by the handler ends like Abort(): the same error text, and AbortContent in
// place of CompleteContent.
TEST_F(WebRequestTest, HandlerThatStopsEndsTheRequest) {
  server.ServeGenerated("/big", 64ull << 20);
  RecordingHandler handler;  // outlives the request, which may still use it when it ends
  WebRequest request(server.Url("/big"));
  handler.goOn = false;
  request.SetDownloadHandler(handler);
  request.Send();
  RunToEnd(request);
  EXPECT_EQ(request.error(), "Request aborted");
  EXPECT_EQ(Shape(handler.events), "lda");
  EXPECT_EQ(handler.events, "lda");  // exactly one block was offered
  // The request is done before the worker has let go of the transfer, so the count is given up to
  // five seconds to reach zero.
  PumpUntil([] { return GetTransportStats().runningTransfers == 0; }, std::chrono::seconds(5));
  EXPECT_EQ(GetTransportStats().runningTransfers, 0u);
}

TEST_F(WebRequestTest, AbortEndsARunningTransfer) {
  server.ServeGenerated("/stall", 1 << 20);
  // The server sends 3000 bytes of 1 MiB and then waits, which keeps the transfer reliably in
  // progress while it is inspected and aborted.
  server.SetFault("/stall", {Fault::Stall, 3000});
  RecordingHandler handler;  // outlives the request, which may still use it when it ends
  WebRequest request(server.Url("/stall"));
  request.SetDownloadHandler(handler);
  request.Send();
  ASSERT_TRUE(PumpUntil([&] { return handler.bytes == 3000; }));
  EXPECT_FALSE(request.IsDone());
  EXPECT_EQ(request.downloadedBytes(), 3000u);
  // 3000 of 1048576 bytes is about 0.0029: progress is the part received of the announced length.
  EXPECT_NEAR(request.downloadProgress(), 3000.0 / (1 << 20), 1e-6);
  request.Abort();
  // Abort takes effect in the call itself, without another pump.
  EXPECT_TRUE(request.IsDone());
  EXPECT_EQ(request.error(), "Request aborted");
  // Lets the waiting server go on. The handler's counts are checked only after more pumping, so a
  // late callback from the worker would be noticed.
  server.ReleaseStalls();
  PumpUntil([] { return GetTransportStats().runningTransfers == 0; }, std::chrono::seconds(5));
  EXPECT_EQ(handler.completeCalls, 0);
  EXPECT_EQ(handler.abortCalls, 1);
  request.Abort();  // a second abort changes nothing
  EXPECT_EQ(handler.abortCalls, 1);
}

// A handler that disposes its own request from inside a callback, as a download does when it
// sees an error.
class DisposingHandler : public StreamingDownloadHandler {
 public:
  bool ReceiveData(std::span<const uint8_t> block) override {
    ++blocks;
    // Destroys the request while its own code is calling this handler. The true returned
    // afterwards must not make it carry on with a request that is gone.
    request.reset();
    return true;
  }
  void CompleteContent() override { request.reset(); }
  std::unique_ptr<WebRequest> request;
  int blocks = 0;
};

TEST_F(WebRequestTest, RequestMayBeDestroyedFromItsOwnCallback) {
  server.ServeGenerated("/big", 8ull << 20);
  server.Serve("/small", "");
  // The two paths reach different callbacks: "/big" destroys the request at its first block, while
  // "/small" has an empty body and does so in CompleteContent.
  for (std::string path : {"/big", "/small"}) {
    DisposingHandler handler;
    handler.request = std::make_unique<WebRequest>(server.Url(path));
    handler.request->SetDownloadHandler(handler);
    handler.request->Send();
    ASSERT_TRUE(PumpUntil([&] { return !handler.request; }));
    // No further block may be offered after the request is gone, even though 8 MiB were on their
    // way.
    EXPECT_LE(handler.blocks, 1);
  }
}

TEST_F(WebRequestTest, ManyRequestsAtOnce) {
  std::vector<std::unique_ptr<WebRequest>> requests;
  for (int i = 0; i < 24; ++i) {
    std::string path = "/f" + std::to_string(i);
    // Each body has its own length and its own start in the pattern, from 1000 bytes for the first
    // to 183137 for the last, so answers that went to the wrong request would not match.
    server.Serve(path, GeneratedBody(uint64_t(i), size_t(1000 + i * 7919)));
    requests.push_back(WebRequest::Get(server.Url(path)));
    requests.back()->Send();
  }
  ASSERT_TRUE(PumpUntil([&] {
    return std::all_of(requests.begin(), requests.end(), [](auto& r) { return r->IsDone(); });
  }));
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(requests[i]->error(), "");
    EXPECT_EQ(TextOf(*requests[i]), GeneratedBody(uint64_t(i), size_t(1000 + i * 7919)));
  }
}

// Names with a space, empty names and values with a line break are refused before sending; a line
// break would otherwise begin a header of its own.
TEST_F(WebRequestTest, RequestHeadersAreCheckedAndSent) {
  server.Serve("/h", "ok");
  auto request = WebRequest::Get(server.Url("/h"));
  EXPECT_THROW(request->SetRequestHeader("Bad Name", "x"), std::invalid_argument);
  EXPECT_THROW(request->SetRequestHeader("", "x"), std::invalid_argument);
  EXPECT_THROW(request->SetRequestHeader("X-Test", "a\r\nInjected: yes"), std::invalid_argument);
  request->SetRequestHeader("X-Test", "first");
  // Header names ignore case, so this replaces the first value instead of adding a second header.
  request->SetRequestHeader("x-test", "second");
  EXPECT_EQ(request->GetRequestHeader("X-TEST"), "second");
  request->Send();
  // The headers are fixed by Send(); a later change is an error of the caller, hence logic_error
  // and not invalid_argument.
  EXPECT_THROW(request->SetRequestHeader("X-Late", "x"), std::logic_error);
  RunToEnd(*request);
  bool found = false;
  const auto seen = server.Requests("/h");
  for (const auto& [name, value] : seen.back().headers)
    if (name == "x-test" || name == "X-Test") found = value == "second";
  EXPECT_TRUE(found);
}

TEST_F(WebRequestTest, UnsentAndDisposedRequests) {
  server.Serve("/x", "body");
  WebRequest unsent(server.Url("/x"));
  EXPECT_FALSE(unsent.IsDone());
  EXPECT_FLOAT_EQ(unsent.downloadProgress(), 0.0f);
  // Aborting ends a request even if it was never sent, so code waiting for IsDone() does not hang.
  unsent.Abort();
  EXPECT_TRUE(unsent.IsDone());
  unsent.Send();  // an aborted request is not sent
  EXPECT_FALSE(unsent.isSent());

  auto request = WebRequest::Get(server.Url("/x"));
  request->Send();
  RunToEnd(*request);
  // Dispose lets go of the handler, so the text and other results have to be read before it. The
  // request still counts as done.
  request->Dispose();
  EXPECT_EQ(request->downloadHandler(), nullptr);
  EXPECT_EQ(request->error(), "");
  EXPECT_TRUE(request->IsDone());
}

// Both checks have to pass: the certificate must lead to a trusted authority, and it must name the
// host in the URL.
TEST_F(WebRequestTest, HttpsVerifiesTheCertificateAndTheHostName) {
  TempDir dir;
  auto good = vestra::test::TestCertificate::Make(dir.path(), {"IP:127.0.0.1", "DNS:localhost"}, "good");
  // This certificate does not cover 127.0.0.1. Its case below trusts it as its own authority, so
  // the host name is the only reason left to fail.
  auto otherHost = vestra::test::TestCertificate::Make(dir.path(), {"DNS:cdn.example.org"}, "other");
  TestServer secure(good);
  TestServer wrongName(otherHost);
  secure.Serve("/ver", "over tls");
  wrongName.Serve("/ver", "over tls");
  struct Case {
    std::string name;
    std::string url;
    std::string authority;  // trusted certificate file, empty for the system's store
    std::string errorPart;  // empty: success
  } cases[] = {
      {"untrusted certificate", secure.Url("/ver"), "", "SSL certificate problem"},
      {"trusted certificate", secure.Url("/ver"), good.certificateFile.string(), ""},
      {"certificate for another host", wrongName.Url("/ver"), otherHost.certificateFile.string(), "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the defaults in each round, so an authority trusted in one case does not carry
    // over to the next.
    TransportSettings settings;
    settings.certificateAuthorityFile = c.authority;
    SetTransportSettings(settings);
    auto request = WebRequest::Get(c.url);
    request->Send();
    RunToEnd(*request);
    if (c.errorPart.empty()) {
      EXPECT_EQ(request->error(), "");
      EXPECT_EQ(TextOf(*request), "over tls");
    } else {
      EXPECT_NE(request->error().find(c.errorPart), std::string::npos) << request->error();
      // A failed handshake must give no part of the body to the caller.
      EXPECT_EQ(TextOf(*request), "");
    }
  }
}

// A handler whose callback throws: only its request fails, with the reason; others go on.
class ThrowingHandler : public StreamingDownloadHandler {
 public:
  bool ReceiveData(std::span<const uint8_t>) override { throw std::runtime_error("disk on fire"); }
};

// Both requests are pumped together, so an exception escaping from one callback would also stop
// delivery to the other. It becomes the failing request's error and a console message instead.
TEST_F(WebRequestTest, HandlerThatThrowsFailsOnlyItsRequest) {
  server.ServeGenerated("/big", 8 << 20);
  server.Serve("/small", "fine");
  // Created before anything is sent, so that the message is caught whenever it is logged.
  platform::engine::ConsoleCapture capture;
  WebRequest failing(server.Url("/big"));
  failing.SetDownloadHandler(std::make_unique<ThrowingHandler>());
  auto fine = WebRequest::Get(server.Url("/small"));
  failing.Send();
  fine->Send();
  ASSERT_TRUE(PumpUntil([&] { return failing.IsDone() && fine->IsDone(); }));
  EXPECT_EQ(failing.error(), "Download handler failed: disk on fire");
  EXPECT_EQ(fine->error(), "");
  EXPECT_EQ(TextOf(*fine), "fine");
  EXPECT_TRUE(capture.Contains("the download handler threw: disk on fire"));
  // The rest of the 8 MiB is no longer wanted, so the worker has to drop the transfer and not run
  // it to the end.
  PumpUntil([] { return GetTransportStats().runningTransfers == 0; }, std::chrono::seconds(5));
  EXPECT_EQ(GetTransportStats().runningTransfers, 0u);
}

TEST_F(WebRequestTest, UrlsWithSpacesAndChineseNames) {
  EXPECT_EQ(EscapeUrl("http://h/a b"), "http://h/a%20b");
  EXPECT_EQ(EscapeUrl("http://h/资源"), "http://h/%E8%B5%84%E6%BA%90");
  // The percent sign of an existing escape stays, or "%20" would turn into "%2520". The separators
  // of the query stay as well, and only the angle brackets are replaced.
  EXPECT_EQ(EscapeUrl("http://h/a%20b?x=1&y=<2>"), "http://h/a%20b?x=1&y=%3C2%3E");  // escapes kept
  server.Serve("/hot/DLC/Android/资源/a b.txt", "found");
  auto request = WebRequest::Get(server.Url("/hot/DLC/Android/资源/a b.txt"));
  request->Send();
  RunToEnd(*request);
  EXPECT_EQ(request->error(), "");
  EXPECT_EQ(TextOf(*request), "found");
  // Escaping applies to what is sent; url() still returns the text the caller gave.
  EXPECT_EQ(request->url(), server.Url("/hot/DLC/Android/资源/a b.txt"));

  TempDir dir;
  // File URLs go through the same escaping, so the path has to come back with its space and
  // Chinese name to be found on disk.
  auto path = dir.Write("包 data/ver", "packaged");
  auto file = WebRequest::Get("file://" + path.string());
  file->Send();
  RunToEnd(*file);
  EXPECT_EQ(file->error(), "");
  EXPECT_EQ(TextOf(*file), "packaged");
}

// The server stops after 1000 bytes and is released only after the request has ended, so nothing
// but the timeout can end it.
TEST_F(WebRequestTest, TimeoutEndsAStalledTransfer) {
  server.ServeGenerated("/stall", 1 << 20);
  server.SetFault("/stall", {Fault::Stall, 1000});
  RecordingHandler handler;  // outlives the request, which may still use it when it ends
  WebRequest request(server.Url("/stall"));
  request.SetDownloadHandler(handler);
  request.SetTimeout(1);
  request.Send();
  RunToEnd(request);
  server.ReleaseStalls();
  EXPECT_NE(request.error().find("Operation timed out"), std::string::npos) << request.error();
  EXPECT_EQ(handler.bytes, 1000u);
  // A timeout counts as a failed transfer, not as an abort: the handler keeps the bytes it got and
  // is told of the end through CompleteContent.
  EXPECT_EQ(handler.completeCalls, 1);
}
