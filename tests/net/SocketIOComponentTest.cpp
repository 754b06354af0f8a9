// SocketIOComponent against the real Socket.IO server from npm (tests/node/server.js), driven by
// the engine's frame loop.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FreshState.h"
#include "tests/support/Ports.h"
#include "vestra/net/SocketIOComponent.h"
#include "tests/node/NodeServer.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"

using namespace std::chrono_literals;
using namespace Vestra::Net;
using platform::engine::ConsoleCapture;
using platform::engine::Engine;
using platform::engine::SceneObject;
using platform::json::JsonObject;
using vestra::test::NodeServer;

namespace {

const std::string kPrint = "[Vestra] ";
const std::string kError = "<color=#db4259>[Vestra Error]</color> ";

// Every event a component raised, as "name" (main thread) or "name@io" (another thread),
// followed by " " + the printed data when there is data.
class Events {
 public:
  void Watch(SocketIOComponent* io, std::initializer_list<const char*> names) {
    for (const char* name : names) io->On(name, [this](const SocketIOEvent& e) { Add(e); });
  }
  void Add(const SocketIOEvent& e) {
    std::string line = e.name + (std::this_thread::get_id() == main_ ? "" : "@io");
    if (e.data) line += " " + e.data->Print();
    std::lock_guard lock(lock_);
    lines_.push_back(line);
  }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(lock_);
    return lines_;
  }
  size_t Count(const std::string& line) const {
    std::lock_guard lock(lock_);
    return std::count(lines_.begin(), lines_.end(), line);
  }
  size_t CountStarting(const std::string& prefix) const {
    std::lock_guard lock(lock_);
    return std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  void Clear() {
    std::lock_guard lock(lock_);
    lines_.clear();
  }

 private:
  std::thread::id main_ = std::this_thread::get_id();
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

bool HasLine(const ConsoleCapture& capture, const std::string& line) {
  auto lines = capture.Lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class SocketIOTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new NodeServer("server.js"); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { object_ = SceneObject::Create("Network"); }

  SocketIOComponent* NewClient(VSocketConfig config = {}, int protocol = 3) {
    auto* io = object_->AddComponent<SocketIOComponent>();
    io->Init(server_->SocketUrl(protocol), config);
    return io;
  }

  // Runs frames (real time between them) until `done` holds; false after the timeout.
  static bool FramesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Engine::RunFrames(1, 0.016);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  static void FramesFor(std::chrono::milliseconds duration) {
    auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      Engine::RunFrames(1, 0.016);
      std::this_thread::sleep_for(1ms);
    }
  }

  // Connects and runs frames until the main thread has seen the connection and the server has
  // connected the client to the default namespace (an acknowledged round trip works).
  void ConnectAndWait(SocketIOComponent* io) {
    io->Connect();
    bool answered = false;
    ASSERT_TRUE(FramesUntil([&] { return io->socket() && io->socket()->IsConnected(); }));
    io->Emit("ack", [&](const JsonObject&) { answered = true; });
    ASSERT_TRUE(FramesUntil([&] { return answered; })) << "no acknowledged round trip";
  }

  // The server's view of this client: {clients, protocol, connections, sid}.
  JsonObject Stats(SocketIOComponent* io) {
    std::optional<JsonObject> reply;
    io->Emit("stats", [&](const JsonObject& r) { reply = r; });
    EXPECT_TRUE(FramesUntil([&] { return reply.has_value(); }));
    return reply && reply->At(0) ? *reply->At(0) : JsonObject();
  }

  static NodeServer* server_;
  ConsoleCapture quiet_;  // keeps the diagnostic lines of debug clients off the terminal
  SceneObject* object_ = nullptr;
  Events events_;
  std::atomic<int> counter_{0};
  vestra::test::FreshState fresh_;  // last: the components' destruction stops their threads
};
NodeServer* SocketIOTest::server_ = nullptr;

}  // namespace

TEST_F(SocketIOTest, BeforeConnectNothingHappensAndNothingBreaks) {
  ConsoleCapture capture;
  auto* io = NewClient();
  EXPECT_FALSE(io->IsConnected());
  EXPECT_EQ(io->socket(), nullptr);
  EXPECT_EQ(io->sid(), "");
  io->SetHeader("X-Game-Token", "kept for Connect");
  io->Close();
  Engine::RunFrames(3, 0.016);
  io->Emit("chat");
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{kError +
                                                      "[SocketIO] Not sent, the client is not connected (call "
                                                      "Connect first): MESSAGE packet"});
  capture.Clear();
  auto* misconfigured = object_->AddComponent<SocketIOComponent>();
  misconfigured->Init("http://127.0.0.1/socket.io/");
  misconfigured->Connect();
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{kError +
                                                      "[SocketIO] Cannot connect: WebSocket URL "
                                                      "\"http://127.0.0.1/socket.io/\": the scheme must be ws or "
                                                      "wss (expected ws://host[:port]/path or wss://...)"});
  // With autoConnect, Init connects at once.
  VSocketConfig config;
  config.autoConnect = true;
  auto* automatic = NewClient(config);
  EXPECT_TRUE(automatic->IsConnected());
  EXPECT_TRUE(FramesUntil([&] { return automatic->socket()->IsConnected(); }));
}

TEST_F(SocketIOTest, ConnectRaisesOpenTwiceOnTheTransportThreadThenConnectOnTheMainThread) {
  auto* io = NewClient();
  events_.Watch(io, {"open", "connect", "disconnect", "close", "error"});
  ConnectAndWait(io);
  EXPECT_TRUE(io->IsConnected());
  // The main thread's connect may come before or after the open packet's event.
  EXPECT_EQ(events_.Count("open@io"), 2u);
  EXPECT_EQ(events_.Count("connect"), 1u);
  EXPECT_EQ(events_.Lines().size(), 3u);
  JsonObject stats = Stats(io);
  EXPECT_EQ(stats.Get("protocol")->i(), 3);
  EXPECT_FALSE(io->sid().empty());
  EXPECT_EQ(io->sid(), stats.Get("sid")->str());
}

TEST_F(SocketIOTest, EmitTextsAndAcknowledgementOnTheMainThreadInTheFirstFrame) {
  VSocketConfig config;
  config.debug = true;
  auto* io = NewClient(config);
  ConnectAndWait(io);  // acknowledgement id 1
  ConsoleCapture capture;

  io->Emit("echo");
  ASSERT_TRUE(FramesUntil([&] { return capture.Contains("Raw message: 42[\"echo\"]"); }));
  // (The ping loop's first ping and pong may be logged in between.)
  EXPECT_TRUE(HasLine(capture, kPrint + "[SocketIO] [Packet: enginePacketType=MESSAGE, socketPacketType=EVENT, "
                                        "attachments=0, nsp=/, id=-1, json=[\"echo\"]]"));

  std::vector<std::string> replies;
  std::thread::id replyThread;
  capture.Clear();
  io->Emit("ack", JsonObject::Parse(R"({"n":1})"), [&](const JsonObject& reply) {
    replies.push_back(reply.Print());
    replyThread = std::this_thread::get_id();
  });
  EXPECT_TRUE(HasLine(capture, kPrint + "[SocketIO] [Packet: enginePacketType=MESSAGE, socketPacketType=EVENT, "
                                        "attachments=0, nsp=/, id=2, json=[\"ack\",{\"n\":1}]]"));
  // The raw line is logged before the frame is decoded and queued. The server answers in order,
  // so once the raw line of a later echo is logged the acknowledgement waits in the queue.
  io->Emit("echo", "after the ack");
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!capture.Contains("Raw message: 42[\"echo\",\"after the ack\"]") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(capture.Contains("Raw message: 42[\"echo\",\"after the ack\"]"));
  EXPECT_TRUE(capture.Contains("Raw message: 432[{\"n\":1}]"));
  EXPECT_TRUE(replies.empty());  // not before a frame
  Engine::RunFrames(1, 0.016);
  EXPECT_EQ(replies, std::vector<std::string>{"[{\"n\":1}]"});
  EXPECT_EQ(replyThread, std::this_thread::get_id());
  Engine::RunFrames(3, 0.016);
  EXPECT_EQ(replies.size(), 1u);
  EXPECT_EQ(io->PendingAcks(), 0u);
}

TEST_F(SocketIOTest, StringPayloadReachesTheServerExactly) {
  // A string payload is written as a JSON string: quotes and backslashes cannot break out of it.
  auto* io = NewClient();
  events_.Watch(io, {"echo"});
  ConnectAndWait(io);
  const std::vector<std::string> payloads = {
      "plain", R"(he said "hi")", R"(x","injected)", R"(back\slash)", "line\nbreak", "\xe4\xbd\xa0\xe5\xa5\xbd", ""};
  for (const auto& text : payloads) io->Emit("echo", text);
  ASSERT_TRUE(FramesUntil([&] { return events_.CountStarting("echo") == payloads.size(); }));
  auto lines = events_.Lines();
  for (size_t i = 0; i < payloads.size(); ++i)
    EXPECT_EQ(lines[i], "echo " + JsonObject::StringValue(payloads[i]).Print());
}

TEST_F(SocketIOTest, EventsWithObjectsAndBroadcastsReachEveryClient) {
  auto* a = NewClient();
  auto* b = NewClient();
  events_.Watch(a, {"news", "echo"});
  b->On("news", [this](const SocketIOEvent& e) { counter_ += e.data && e.data->Get("hot") ? 1 : 0; });
  ConnectAndWait(a);
  ConnectAndWait(b);
  a->Emit("echo", JsonObject::Parse(R"({"a":[1,2],"b":"c"})"));
  b->Emit("broadcast", JsonObject::Parse(R"({"hot":true})"));
  // a's echo and b's broadcast travel on different connections: either may come first.
  ASSERT_TRUE(FramesUntil([&] {
    return events_.Count("news {\"hot\":true}") == 1 && counter_ == 1 && events_.CountStarting("echo") >= 1;
  }));
  EXPECT_EQ(events_.Count("echo {\"a\":[1,2],\"b\":\"c\"}"), 1u);
}

TEST_F(SocketIOTest, ServerFramesAreDecodedOrLoggedAndTheConnectionStaysUp) {
  VSocketConfig config;
  config.debug = true;
  auto* io = NewClient(config);
  events_.Watch(io, {"news", "m", "open"});
  ConnectAndWait(io);
  struct Case {
    const char* frame;
    const char* event;  // expected event line, or nullptr
    const char* log;    // expected line, or nullptr
  } cases[] = {
      {R"(42["news",{"a":1}])", "news {\"a\":1}", nullptr},
      {R"(42["news",[1,2]])", nullptr, "[SocketIO] Invalid argument type. ARRAY received"},
      {R"(42[7])", nullptr, "[SocketIO] Invalid parameter type. NUMBER received while expecting STRING"},
      {R"(42["a","b","c"])", nullptr, "[SocketIO] Invalid number of parameters received: 3"},
      {"4x", nullptr, "[SocketIO] Packet decoding failed: 4x"},
      {R"(42["news",)", nullptr, "[SocketIO] Packet decoding failed: 42[\"news\","},
      {"40", nullptr, nullptr},
      {R"(42/chat,7["m"])", "m", nullptr},
      {R"(0{"sid":"abc"})", "open@io", nullptr},
      {"4399[]", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    ConsoleCapture capture;
    events_.Clear();
    io->Emit("raw", std::string(c.frame));
    // The server acknowledges after the frame went out; frames arrive in order.
    bool after = false;
    io->Emit("ack", [&](const JsonObject&) { after = true; });
    ASSERT_TRUE(FramesUntil([&] { return after; }));
    if (c.event) EXPECT_EQ(events_.Lines(), std::vector<std::string>{c.event});
    else EXPECT_TRUE(events_.Lines().empty());
    if (c.log) EXPECT_EQ(capture.Lines(platform::engine::LogLevel::Error), std::vector<std::string>{kError + c.log});
    else EXPECT_TRUE(capture.Lines(platform::engine::LogLevel::Error).empty());
  }
  EXPECT_EQ(io->sid(), "abc");  // from the open frame
  EXPECT_TRUE(io->socket()->IsConnected());
}

// One frame of an event whose argument nests 200,000 arrays (about 400 KB): refused as a
// decoding failure on the receive thread, which survives, and the connection goes on.
TEST_F(SocketIOTest, ADeeplyNestedFrameIsRefusedAndTheConnectionLivesOn) {
  auto* io = NewClient();
  events_.Watch(io, {"news"});
  ConnectAndWait(io);
  const std::string frame = R"(42["news",)" + std::string(200000, '[') + std::string(200000, ']') + "]";
  ConsoleCapture capture;
  io->Emit("raw", frame);
  io->Emit("raw", std::string(R"(42["news",{"after":1}])"));
  ASSERT_TRUE(FramesUntil([&] { return !events_.Lines().empty(); }));
  EXPECT_EQ(events_.Lines(), std::vector<std::string>{"news {\"after\":1}"});
  EXPECT_EQ(capture.Lines(platform::engine::LogLevel::Error),
            std::vector<std::string>{kError + "[SocketIO] Packet decoding failed: " + frame.substr(0, 276) +
                                     "... (400011 bytes)"});
  EXPECT_TRUE(io->socket()->IsConnected());
}

// A refused frame is logged cut: the first 300 bytes of the failure text (never half a
// character) and the frame's length, not a line of the frame's size.
TEST_F(SocketIOTest, ARefusedLargeFrameIsLoggedCut) {
  auto* io = NewClient();
  events_.Watch(io, {"news"});
  ConnectAndWait(io);
  std::string han;
  for (int i = 0; i < 66667; ++i) han += "中";  // 3 bytes each: the cut falls inside one
  const std::string frame = R"(42["news",)" + han;
  ConsoleCapture capture;
  io->Emit("raw", frame);
  io->Emit("raw", std::string(R"(42["news",{"after":1}])"));
  ASSERT_TRUE(FramesUntil([&] { return !events_.Lines().empty(); }));
  // "Packet decoding failed: " and 42["news", are 34 bytes; 88 characters (264 bytes) fit in 300.
  EXPECT_EQ(capture.Lines(platform::engine::LogLevel::Error),
            std::vector<std::string>{kError + "[SocketIO] Packet decoding failed: 42[\"news\"," + han.substr(0, 264) +
                                     "... (200011 bytes)"});
  EXPECT_TRUE(io->socket()->IsConnected());
}

TEST_F(SocketIOTest, AckReplyForAnUnknownIdIsReported) {
  VSocketConfig config;
  config.debug = true;
  auto* io = NewClient(config);
  ConnectAndWait(io);
  ConsoleCapture capture;
  io->Emit("raw", std::string("4399[]"));
  ASSERT_TRUE(FramesUntil([&] { return capture.Contains("Ack received"); }));
  EXPECT_TRUE(capture.Contains(kPrint + "[SocketIO] Ack received for invalid Action: 99"));
}

TEST_F(SocketIOTest, ServerPingIsAnsweredWithPong) {
  auto* io = NewClient();
  events_.Watch(io, {"ponged"});
  ConnectAndWait(io);
  io->Emit("ping");  // the server sends "2" and reports our "3"
  EXPECT_TRUE(FramesUntil([&] { return events_.Count("ponged") == 1; }));
}

TEST_F(SocketIOTest, ExpiredAcknowledgementIsDroppedAndItsLateReplyReported) {
  VSocketConfig config;
  config.debug = true;
  config.ackExpirationTime = 0.2f;
  auto* io = NewClient(config);
  ConnectAndWait(io);
  ConsoleCapture capture;
  int calls = 0;
  io->Emit("ackLater", JsonObject::Parse(R"({"ms":600})"), [&](const JsonObject&) { ++calls; });
  EXPECT_EQ(io->PendingAcks(), 1u);
  ASSERT_TRUE(FramesUntil([&] { return io->PendingAcks() == 0; }));
  ASSERT_TRUE(FramesUntil([&] { return capture.Contains("Ack received for invalid Action"); }));
  EXPECT_TRUE(capture.Contains(kPrint + "[SocketIO] Ack received for invalid Action: 2"));
  FramesFor(50ms);
  EXPECT_EQ(calls, 0);
}

TEST_F(SocketIOTest, AtMostOneExpiredAcknowledgementIsDroppedPerFrame) {
  ConsoleCapture capture;  // the emits are not sent: no connection
  VSocketConfig config;
  config.ackExpirationTime = 0.05f;
  auto* io = NewClient(config);
  io->Emit("a", [](const JsonObject&) {});
  io->Emit("b", JsonObject::Parse("{}"), [](const JsonObject&) {});
  EXPECT_EQ(io->PendingAcks(), 2u);
  Engine::RunFrames(1, 0.016);
  EXPECT_EQ(io->PendingAcks(), 2u);  // not old enough yet
  std::this_thread::sleep_for(80ms);
  Engine::RunFrames(1, 0.016);
  EXPECT_EQ(io->PendingAcks(), 1u);
  Engine::RunFrames(1, 0.016);
  EXPECT_EQ(io->PendingAcks(), 0u);
}

TEST_F(SocketIOTest, OnAndOffRules) {
  VSocketConfig config;
  config.debug = true;
  auto* io = NewClient(config);
  ConsoleCapture capture;
  std::vector<std::string> calls;
  SocketIOComponent::EventCallback first = [&](const SocketIOEvent&) { calls.push_back("first"); };
  SocketIOComponent::EventCallback second = [&](const SocketIOEvent&) { calls.push_back("second"); };
  SocketIOComponent::EventCallback stranger = [&](const SocketIOEvent&) { calls.push_back("stranger"); };
  io->On("news", first);
  io->On("news", second);
  io->On("news", first);
  io->EmitEvent("news");
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "first"}));

  io->Off("news", stranger);
  io->Off("news", first);  // the first occurrence only
  calls.clear();
  io->EmitEvent("news");
  EXPECT_EQ(calls, (std::vector<std::string>{"second", "first"}));
  io->Off("news", second);
  io->Off("news", first);  // the last one: the event's entry goes
  io->Off("news", first);
  io->EmitEvent("news");
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{
                                 kPrint + "[SocketIO] Couldn't remove callback action for event: news",
                                 kPrint + "[SocketIO] No callbacks registered for event: news",
                             }));
}

TEST_F(SocketIOTest, HandlersMayChangeTheListTheyAreCalledFrom) {
  auto* io = NewClient();
  std::vector<std::string> calls;
  SocketIOComponent::EventCallback late = [&](const SocketIOEvent&) { calls.push_back("late"); };
  SocketIOComponent::EventCallback once;
  once = [&, io](const SocketIOEvent&) {
    calls.push_back("once");
    io->Off("tick", once);
    io->On("tick", late);
  };
  io->On("tick", once);
  io->On("tick", [&](const SocketIOEvent&) { calls.push_back("steady"); });
  io->EmitEvent("tick");  // changes apply to the next dispatch
  io->EmitEvent("tick");
  EXPECT_EQ(calls, (std::vector<std::string>{"once", "steady", "steady", "late"}));
}

// A handler that throws is reported as a console exception; the other handlers of the event
// and the later events still run, received ones and those dispatched on the calling thread alike.
TEST_F(SocketIOTest, AFailingHandlerIsReportedAndTheOthersStillRun) {
  auto* io = NewClient();
  io->On("echo", [](const SocketIOEvent&) { throw std::runtime_error("handler broke"); });
  events_.Watch(io, {"echo"});
  ConnectAndWait(io);
  ConsoleCapture capture;
  io->Emit("echo", JsonObject::Parse(R"({"n":1})"));
  io->Emit("echo", JsonObject::Parse(R"({"n":2})"));
  ASSERT_TRUE(FramesUntil([&] { return events_.CountStarting("echo") == 2; })) << ::testing::PrintToString(events_.Lines());
  EXPECT_NO_THROW(io->EmitEvent("echo"));
  EXPECT_EQ(events_.Lines(), (std::vector<std::string>{"echo {\"n\":1}", "echo {\"n\":2}", "echo"}));
  EXPECT_EQ(capture.Lines(platform::engine::LogLevel::Exception),
            (std::vector<std::string>{"handler broke", "handler broke", "handler broke"}));
}

TEST_F(SocketIOTest, DroppedConnectionsAreReportedAndReconnected) {
  auto* io = NewClient();
  events_.Watch(io, {"connect", "disconnect", "close", "error"});
  ConnectAndWait(io);
  std::string firstSid = io->sid();
  int before = static_cast<int>(Stats(io).Get("connections")->i());

  for (const char* how : {"drop", "kill", "kick"}) {
    SCOPED_TRACE(how);
    events_.Clear();
    io->Emit(how);
    ASSERT_TRUE(FramesUntil([&] { return events_.Count("connect") == 1; }, 10s)) << ::testing::PrintToString(events_.Lines());
    auto lines = events_.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "disconnect"), 1);
    EXPECT_GE(events_.CountStarting("close@io"), 1u);
    EXPECT_LT(std::find(lines.begin(), lines.end(), "disconnect"), std::find(lines.begin(), lines.end(), "connect"));
    if (std::string(how) == "kill") {
      EXPECT_EQ(events_.CountStarting("error@io \"WebSocket connection to"), 1u);
    }
    ASSERT_TRUE(FramesUntil([&] { return io->sid() != firstSid; }));
    firstSid = io->sid();
  }
  EXPECT_TRUE(io->IsConnected());
  EXPECT_EQ(Stats(io).Get("connections")->i(), before + 3);
}

TEST_F(SocketIOTest, MissingPongClosesTheTransportAndTheClientComesBack) {
  VSocketConfig config;
  config.pingInterval = 0.1f;
  config.pingTimeout = 0.3f;
  auto* io = NewClient(config);
  events_.Watch(io, {"connect", "disconnect"});
  ConnectAndWait(io);
  std::string sid = io->sid();
  io->Emit("mute");  // the server stops answering pings
  ASSERT_TRUE(FramesUntil([&] { return events_.Count("connect") == 2; }, 10s)) << ::testing::PrintToString(events_.Lines());
  EXPECT_EQ(events_.Lines(), (std::vector<std::string>{"connect", "disconnect", "connect"}));
  EXPECT_TRUE(FramesUntil([&] { return io->sid() != sid; }));
}

TEST_F(SocketIOTest, RefusedConnectionsBackOffInsteadOfSpinning) {
  auto* io = object_->AddComponent<SocketIOComponent>();
  int port = vestra::test::UnusedLoopbackPort();
  io->Init("ws://127.0.0.1:" + std::to_string(port) + "/socket.io/?EIO=3&transport=websocket");
  io->On("error", [this](const SocketIOEvent&) { ++counter_; });
  events_.Watch(io, {"error"});
  io->Connect();
  FramesFor(1000ms);
  // Without a pause between attempts this is thousands; 5, 10, 20 ... 640 ms gives about 8.
  EXPECT_GE(counter_.load(), 3);
  EXPECT_LE(counter_.load(), 12);
  EXPECT_EQ(events_.Lines().front(),
            "error@io \"WebSocket connect to 127.0.0.1:" + std::to_string(port) + " failed: Connection refused\"");
  EXPECT_TRUE(io->IsConnected());  // it still wants to be connected and keeps trying
  io->Close();
  EXPECT_FALSE(io->IsConnected());
}

TEST_F(SocketIOTest, CloseSendsTheDisconnectPacketAndStopsReconnecting) {
  auto* io = NewClient();
  auto* watcher = NewClient();
  events_.Watch(io, {"disconnect", "close"});
  ConnectAndWait(io);
  ConnectAndWait(watcher);
  EXPECT_EQ(Stats(watcher).Get("clients")->i(), 2);
  io->Close();
  EXPECT_FALSE(io->IsConnected());
  ASSERT_TRUE(FramesUntil([&] { return events_.Count("disconnect") == 1; }));
  EXPECT_GE(events_.CountStarting("close@io"), 1u);
  FramesFor(100ms);
  EXPECT_FALSE(io->socket()->IsConnected());
  EXPECT_EQ(Stats(watcher).Get("clients")->i(), 1);
}

TEST_F(SocketIOTest, DestroyingTheComponentEndsItsConnection) {
  auto* io = NewClient();
  auto* watcher = NewClient();
  ConnectAndWait(io);
  ConnectAndWait(watcher);
  EXPECT_EQ(Stats(watcher).Get("clients")->i(), 2);
  platform::engine::Destroy(io);
  Engine::RunFrames(1, 0.016);
  JsonObject stats;
  ASSERT_TRUE(FramesUntil([&] {
    stats = Stats(watcher);
    return stats.Get("clients")->i() == 1;
  }));
}

TEST_F(SocketIOTest, HandshakeHeaderSetBeforeConnect) {
  auto* io = NewClient();
  io->SetHeader("X-Game-Token", "t0k3n");
  ConnectAndWait(io);
  std::optional<std::string> header;
  io->Emit("header", std::string("x-game-token"));  // without an acknowledgement: ignored
  io->Emit("header", JsonObject::StringValue("x-game-token"),
           [&](const JsonObject& reply) { header = reply.At(0)->str(); });
  ASSERT_TRUE(FramesUntil([&] { return header.has_value(); }));
  EXPECT_EQ(*header, "t0k3n");
}

TEST_F(SocketIOTest, OwnMessageHandlerReplacesDecoding) {
  auto* io = object_->AddComponent<SocketIOComponent>();
  std::mutex lock;
  std::vector<std::string> frames;
  io->Init(server_->SocketUrl(3), std::nullopt, [&](WebSocket&, const std::string& text) {
    std::lock_guard guard(lock);
    frames.push_back(text);
  });
  events_.Watch(io, {"open"});
  io->Connect();
  ASSERT_TRUE(FramesUntil([&] {
    std::lock_guard guard(lock);
    return frames.size() >= 2;
  }));
  {
    std::lock_guard guard(lock);
    EXPECT_EQ(frames[0].rfind("0{\"sid\":", 0), 0u);
    EXPECT_EQ(frames[1], "40");
  }
  EXPECT_EQ(events_.Lines(), std::vector<std::string>{"open@io"});  // the transport's only
  EXPECT_EQ(io->sid(), "");
  io->Close();  // not under `lock`: the handler may be waiting for it while Close sends
  Engine::Reset();  // before `frames` goes away
}

namespace {
// Awaits asynchronous emits the way game code does, from a routine of the component.
platform::engine::Routine SendInRoutine(SocketIOComponent* io, std::vector<std::string>* log) {
  SendTask plain = io->EmitAsync("echo", std::string("async"));
  co_await plain;
  log->push_back(std::string("plain ") + (plain.Result() ? "sent" : "failed"));
  SendTask acked = io->EmitAsync("ack", JsonObject::Parse(R"({"k":2})"),
                                 [log](const JsonObject& reply) { log->push_back("ack " + reply.Print()); });
  co_await acked;
  log->push_back(std::string("acked ") + (acked.Result() ? "sent" : "failed"));
}
}  // namespace

TEST_F(SocketIOTest, AsyncEmitsBuildTheSamePacketsAndReportTheSend) {
  auto* io = NewClient();
  events_.Watch(io, {"echo"});
  ConnectAndWait(io);  // acknowledgement id 1
  std::vector<std::string> log;
  io->StartRoutine(SendInRoutine(io, &log));
  ASSERT_TRUE(FramesUntil([&] { return log.size() == 3 && events_.Count("echo \"async\"") == 1; }));
  // The reply may be handled in the frame before the routine resumes.
  std::sort(log.begin() + 1, log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"plain sent", "ack [{\"k\":2}]", "acked sent"}));

  // The forms with a completion: it runs on the transport's thread with the result.
  std::atomic<int> completed{0};
  std::atomic<bool> replied{false};
  io->EmitAsync("echo", [&](bool ok) { completed += ok ? 1 : 100; });
  io->EmitAsync("ack", [&](const JsonObject&) { replied = true; }, [&](bool ok) { completed += ok ? 1 : 100; });
  io->EmitAsync("echo", "text", [&](bool ok) { completed += ok ? 1 : 100; });
  io->EmitMessageAsync(-1, R"(["echo",{"m":1}])", [&](bool ok) { completed += ok ? 1 : 100; });
  ASSERT_TRUE(FramesUntil([&] { return completed == 4 && replied; }));
  EXPECT_TRUE(FramesUntil([&] { return events_.Count("echo {\"m\":1}") == 1 && events_.Count("echo \"text\"") == 1; }));

  // The ack ids continue across both families: 1 (connect), 2, 3; the next is 4.
  io->config.debug = true;
  ConsoleCapture capture;
  io->Emit("ack", [](const JsonObject&) {});
  EXPECT_TRUE(capture.Contains("id=4, json=[\"ack\"]"));

  // When the connection is gone the awaited form completes with false.
  io->Close();
  ASSERT_TRUE(FramesUntil([&] { return !io->socket()->IsConnected(); }));
  Engine::RunFrames(1, 0.016);
  SendTask late = io->EmitAsync("echo");
  EXPECT_TRUE(late.IsDone());
  EXPECT_FALSE(late.Result());
}

TEST_F(SocketIOTest, ProtocolFourEndpointOpensButDropsTheProtocolThreeClient) {
  // What the protocol-4 endpoint does with this client (docs/socketio.md): the transport and the
  // Engine.IO open packet work and the server's pings are answered, but the client's own ping is
  // the wrong heartbeat direction there, so the server closes the connection once the client
  // pings; and without a namespace connect the server delivers no events. config.protocol 3
  // makes the client speak protocol 3 to the EIO=4 URL.
  VSocketConfig three;
  three.protocol = 3;
  auto* io = NewClient(three, 4);
  events_.Watch(io, {"open", "connect", "disconnect"});
  io->Connect();
  ASSERT_TRUE(FramesUntil([&] { return events_.Count("disconnect") >= 1; }, 10s)) << ::testing::PrintToString(events_.Lines());
  EXPECT_EQ(events_.Count("open@io"), 2u);
  EXPECT_FALSE(io->sid().empty());
  auto lines = events_.Lines();
  EXPECT_LT(std::find(lines.begin(), lines.end(), "connect"), std::find(lines.begin(), lines.end(), "disconnect"));
  // Connections the server ends at once are retried with growing pauses, not in a tight loop.
  events_.Clear();
  FramesFor(1000ms);
  EXPECT_LE(events_.Count("connect"), 10u) << ::testing::PrintToString(events_.Lines());
}

TEST_F(SocketIOTest, ApplicationQuitClosesLikeClose) {
  auto* io = NewClient();
  auto* watcher = NewClient();
  ConnectAndWait(io);
  ConnectAndWait(watcher);
  EXPECT_EQ(Stats(watcher).Get("clients")->i(), 2);
  Engine::Quit();  // OnQuit to both: each sends its disconnect packet
  EXPECT_FALSE(io->IsConnected());
  EXPECT_FALSE(watcher->IsConnected());
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while ((io->socket()->IsConnected() || watcher->socket()->IsConnected()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(io->socket()->IsConnected());
  EXPECT_FALSE(watcher->socket()->IsConnected());
}
