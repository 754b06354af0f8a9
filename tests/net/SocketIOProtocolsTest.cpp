// SocketIOComponent under both protocols against the real Socket.IO server from npm
// (tests/node/server.js): protocol 3 with a server that allows protocol-3 clients, protocol 4
// with a server in its default configuration (--eio4-only). Handshake, events, acknowledgements
// both ways, binary payloads both ways, namespaces, the server closing and reconnection.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/node/NodeServer.h"
#include "tests/support/FreshState.h"
#include "vestra/net/SocketIOComponent.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"

using namespace std::chrono_literals;
using namespace Vestra::Net;
using platform::engine::ConsoleCapture;
using platform::engine::Engine;
using platform::engine::LogLevel;
using platform::engine::SceneObject;
using platform::json::JsonObject;
using platform::websocket::WebSocket;
using vestra::test::NodeServer;

namespace {

const std::string kError = "<color=#db4259>[Vestra Error]</color> ";

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Bytes 0..255 repeated: every byte value, zeros and 0xff included.
std::string Pattern(size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i * 7 % 256);
  return out;
}

// What one handler saw: events as "name" plus " " + printed data, and the bytes of binary ones.
struct Seen {
  std::mutex lock;
  std::vector<std::string> lines;
  std::vector<std::string> bytes;
  void Add(const SocketIOEvent& e) {
    std::lock_guard guard(lock);
    lines.push_back(e.name + (e.data ? " " + e.data->Print() : ""));
    if (const std::string* b = e.bytes()) bytes.push_back(*b);
  }
  size_t Count(const std::string& line) {
    std::lock_guard guard(lock);
    return std::count(lines.begin(), lines.end(), line);
  }
  size_t Size() {
    std::lock_guard guard(lock);
    return lines.size();
  }
};

class SocketIOProtocolTest : public ::testing::TestWithParam<int> {
 protected:
  static NodeServer& Server(int protocol) {
    static std::map<int, std::unique_ptr<NodeServer>> servers;
    auto& server = servers[protocol];
    if (!server) {
      std::vector<std::string> args;
      if (protocol == 4) args.push_back("--eio4-only");  // the default configuration
      server = std::make_unique<NodeServer>("server.js", args);
    }
    return *server;
  }
  int protocol() const { return GetParam(); }
  std::string Url() const { return Server(protocol()).SocketUrl(protocol()); }

  void SetUp() override { object_ = SceneObject::Create("Network"); }

  SocketIOComponent* NewClient(VSocketConfig config = {}, std::string url = {}) {
    auto* io = object_->AddComponent<SocketIOComponent>();
    io->Init(url.empty() ? Url() : url, config);
    return io;
  }

  static bool FramesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Engine::RunFrames(1, 0.016);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Connects and runs frames until the main thread saw the connect event.
  void ConnectAndWait(SocketIOComponent* io) {
    auto connected = std::make_shared<bool>(false);  // the handler outlives this call
    io->On("connect", [connected](const SocketIOEvent&) { *connected = true; });
    io->Connect();
    ASSERT_TRUE(FramesUntil([&] { return *connected; })) << "no connect event";
  }

  // One acknowledged call: the reply's JSON array and attachments.
  struct Reply {
    std::optional<JsonObject> json;
    std::vector<std::string> buffers;
  };
  Reply Call(const std::function<void(BinaryAckAction)>& emit) {
    Reply reply;
    emit([&](const JsonObject& json, const std::vector<std::string>& buffers) {
      reply.json = json;
      reply.buffers = buffers;
    });
    EXPECT_TRUE(FramesUntil([&] { return reply.json.has_value(); })) << "no acknowledgement";
    return reply;
  }

  JsonObject Stats(SocketIOComponent* io) {
    std::optional<JsonObject> reply;
    io->Emit("stats", [&](const JsonObject& r) { reply = r; });
    EXPECT_TRUE(FramesUntil([&] { return reply.has_value(); }));
    return reply && reply->At(0) ? *reply->At(0) : JsonObject();
  }

  ConsoleCapture quiet_;
  SceneObject* object_ = nullptr;
  vestra::test::FreshState fresh_;  // last: the components' destruction stops their threads
};

TEST_P(SocketIOProtocolTest, HandshakeEventsAndAcknowledgements) {
  auto* io = NewClient();
  EXPECT_EQ(io->protocol, protocol());
  Seen seen;
  io->On("echo", [&](const SocketIOEvent& e) { seen.Add(e); });
  ConnectAndWait(io);
  ASSERT_TRUE(FramesUntil([&] { return !io->sid().empty(); }));  // protocol 3: may follow the connect event
  JsonObject stats = Stats(io);
  EXPECT_EQ(stats.Get("protocol")->i(), protocol());
  EXPECT_EQ(stats.Get("sid")->str(), io->sid());

  io->Emit("echo", JsonObject::Parse(R"({"a":[1,"x"]})"));
  io->Emit("echo", "text with \"quotes\"");
  ASSERT_TRUE(FramesUntil([&] { return seen.Size() == 2; }));
  EXPECT_EQ(seen.lines, (std::vector<std::string>{R"(echo {"a":[1,"x"]})", R"(echo "text with \"quotes\"")"}));

  Reply reply = Call([&](BinaryAckAction ack) {
    io->Emit("ack", JsonObject::Parse(R"({"n":1})"), [ack](const JsonObject& j) { ack(j, {}); });
  });
  EXPECT_EQ(reply.json->Print(), R"([{"n":1}])");
}

// A URL without EIO gets the protocol of the setting.
TEST_P(SocketIOProtocolTest, TheSettingChoosesTheProtocolOfAUrlWithoutEio) {
  VSocketConfig config;
  config.protocol = protocol();
  auto* io = NewClient(config, "ws://127.0.0.1:" + std::to_string(Server(protocol()).port()) + "/socket.io/");
  ConnectAndWait(io);
  EXPECT_EQ(Stats(io).Get("protocol")->i(), protocol());
}

TEST_P(SocketIOProtocolTest, BinaryEventsAndAcknowledgementsBothWays) {
  auto* io = NewClient();
  Seen echoes;
  io->On("echo", [&](const SocketIOEvent& e) { echoes.Add(e); });
  ConnectAndWait(io);
  for (size_t size : {size_t(0), size_t(3), size_t(100000)}) {
    SCOPED_TRACE(size);
    const std::string bytes = Pattern(size);
    // Client to server: the server saw exactly these bytes as one binary argument.
    Reply described = Call([&](BinaryAckAction ack) { io->EmitBytes("describe", bytes, ack); });
    EXPECT_EQ(described.json->Print(), "[{\"hex\":\"" + Hex(bytes) + "\"}]");
    EXPECT_TRUE(described.buffers.empty());
    // Server to client as a binary acknowledgement: a placeholder and its attachment.
    Reply back = Call([&](BinaryAckAction ack) { io->EmitBytes("ack", bytes, ack); });
    EXPECT_EQ(back.json->Print(), R"([{"_placeholder":true,"num":0}])");
    ASSERT_EQ(back.buffers.size(), 1u);
    EXPECT_EQ(back.buffers[0], bytes);
    // Server to client as a binary event.
    size_t before = echoes.Size();
    io->EmitBytes("echo", bytes);
    ASSERT_TRUE(FramesUntil([&] { return echoes.Size() == before + 1; }));
    std::lock_guard guard(echoes.lock);
    ASSERT_EQ(echoes.bytes.size(), before + 1);
    EXPECT_EQ(echoes.bytes.back(), bytes);
  }
}

// The server emits with a callback; the client's Acknowledge answers it, as text or binary.
TEST_P(SocketIOProtocolTest, ServerEventsWaitingForAnAcknowledgementAreAnswered) {
  auto* io = NewClient();
  Seen answered;
  io->On("answered", [&](const SocketIOEvent& e) { answered.Add(e); });
  io->On("question", [&](const SocketIOEvent& e) {
    EXPECT_GE(e.id, 0);
    if (const std::string* bytes = e.bytes()) {
      std::string reversed(bytes->rbegin(), bytes->rend());
      io->Acknowledge(e, JsonObject::Parse(R"([{"_placeholder":true,"num":0}])"), {reversed});
    } else {
      io->Acknowledge(e, JsonObject::Parse(R"(["yes"])"));
    }
  });
  Seen plain;
  io->On("plain", [&](const SocketIOEvent& e) {
    plain.Add(e);
    EXPECT_EQ(e.id, -1);
  });
  ConnectAndWait(io);
  io->EmitMessage(-1, R"(["ask","question","hi"])");
  ASSERT_TRUE(FramesUntil([&] { return answered.Size() == 1; }));
  EXPECT_EQ(answered.lines[0], R"(answered "yes")");
  io->EmitMessage(-1, R"(["ask","question",{"hex":"0102ff"}])");
  ASSERT_TRUE(FramesUntil([&] { return answered.Size() == 2; }));
  EXPECT_EQ(answered.lines[1], R"(answered {"hex":"ff0201"})");
  // An event that waits for nothing cannot be acknowledged: a clear error, nothing sent.
  ConsoleCapture capture;
  io->EmitMessage(-1, R"(["echo","x"])");
  io->On("echo", [&](const SocketIOEvent& e) { io->Acknowledge(e, JsonObject::Parse("[1]")); plain.Add(e); });
  ASSERT_TRUE(FramesUntil([&] { return plain.Size() == 1; }));
  EXPECT_EQ(capture.Lines(LogLevel::Error),
            std::vector<std::string>{kError + "[SocketIO] Not acknowledged: the event echo waits for no acknowledgement"});
}

TEST_P(SocketIOProtocolTest, NamespacesShareTheConnection) {
  auto* io = NewClient();
  Seen root, chat;
  io->On("echo", [&](const SocketIOEvent& e) { root.Add(e); });
  SocketIONamespace& ns = io->Of("/chat");
  EXPECT_EQ(&ns, &io->Of("/chat"));
  for (const char* bad : {"/", "", "chat", "/a,b"}) EXPECT_THROW(io->Of(bad), std::invalid_argument) << bad;
  ns.On("connect", [&](const SocketIOEvent& e) { chat.Add(e); });
  ns.On("disconnect", [&](const SocketIOEvent& e) { chat.Add(e); });
  ns.On("echo", [&](const SocketIOEvent& e) { chat.Add(e); });
  ns.Connect();
  // Sent as soon as the default namespace is up: held until the server accepted "/chat".
  io->On("connect", [&](const SocketIOEvent&) { ns.Emit("echo", "early"); });
  ConnectAndWait(io);
  ASSERT_TRUE(FramesUntil([&] { return chat.Count(R"(echo "early")") == 1; }));
  EXPECT_EQ(chat.lines.front(), "connect");
  EXPECT_TRUE(ns.IsConnected());

  io->Emit("echo", "to root");
  ns.Emit("echo", "to chat");
  ASSERT_TRUE(FramesUntil([&] { return root.Size() == 1 && chat.Count(R"(echo "to chat")") == 1; }));
  EXPECT_EQ(root.lines, std::vector<std::string>{R"(echo "to root")"});

  std::optional<JsonObject> who;
  ns.Emit("whoami", [&](const JsonObject& r) { who = r; });
  ASSERT_TRUE(FramesUntil([&] { return who.has_value(); }));
  EXPECT_EQ(who->At(0)->Get("nsp")->str(), "/chat");
  Reply back = Call([&](BinaryAckAction ack) { ns.EmitBytes("ack", std::string("\x01\x00\x02", 3), ack); });
  ASSERT_EQ(back.buffers.size(), 1u);
  EXPECT_EQ(back.buffers[0], std::string("\x01\x00\x02", 3));

  // The server leaves the namespace: its disconnect event; the default namespace goes on.
  ns.Emit("leave");
  ASSERT_TRUE(FramesUntil([&] { return chat.Count("disconnect") == 1; }));
  EXPECT_FALSE(ns.IsConnected());
  EXPECT_EQ(Stats(io).Get("protocol")->i(), protocol());
  // Connected again by the game; then the connection drops and both come back by themselves.
  ns.Connect();
  ASSERT_TRUE(FramesUntil([&] { return chat.Count("connect") == 2; }));
  io->Emit("drop");
  ASSERT_TRUE(FramesUntil([&] { return chat.Count("connect") == 3; }, 15s));
  EXPECT_EQ(chat.Count("disconnect"), 2u);
  ns.Emit("echo", "after");
  ASSERT_TRUE(FramesUntil([&] { return chat.Count(R"(echo "after")") == 1; }));
}

TEST_P(SocketIOProtocolTest, ARefusedNamespaceConnectIsAnErrorEventWithTheServersReason) {
  auto* io = NewClient();
  Seen priv;
  SocketIONamespace& ns = io->Of("/private");
  ns.On("connect", [&](const SocketIOEvent& e) { priv.Add(e); });
  ns.On("error", [&](const SocketIOEvent& e) { priv.Add(e); });
  ConsoleCapture capture;
  ns.Connect();
  ConnectAndWait(io);
  ASSERT_TRUE(FramesUntil([&] { return priv.Size() == 1; }));
  // Protocol 3 sends its reason as a string, protocol 4 as {"message":...}.
  EXPECT_EQ(priv.lines[0], protocol() == 3 ? R"(error "not authorized")" : R"(error {"message":"not authorized"})");
  EXPECT_EQ(capture.Lines(LogLevel::Error),
            std::vector<std::string>{kError + "[SocketIO] The server refused the connection to namespace /private: not authorized"});
  EXPECT_FALSE(ns.IsConnected());
  if (protocol() == 3) return;  // protocol 3 has no auth payload
  // Protocol 4: the auth payload of the connect packet.
  ns.Connect(JsonObject::Parse(R"({"token":"secret"})"));
  ASSERT_TRUE(FramesUntil([&] { return priv.Count("connect") == 1; }));
}

TEST_P(SocketIOProtocolTest, TheDefaultNamespaceSendsConfigAuth) {
  if (protocol() == 3) GTEST_SKIP() << "protocol 3 has no auth payload";
  VSocketConfig config;
  config.auth = R"({"token":"t1"})";
  auto* io = NewClient(config);
  ConnectAndWait(io);
  std::optional<JsonObject> who;
  io->Emit("whoami", [&](const JsonObject& r) { who = r; });
  ASSERT_TRUE(FramesUntil([&] { return who.has_value(); }));
  EXPECT_EQ(who->At(0)->Get("auth")->Print(), R"({"token":"t1"})");
}

// A server that announces more attachments than it sends, or sends one nobody announced, is an
// error on that connection: logged, raised, the connection closed and opened again.
TEST_P(SocketIOProtocolTest, MismatchedAttachmentsEndTheConnectionWithAClearError) {
  const std::string prefix = protocol() == 3 ? "04" : "";  // protocol 3's message type byte
  struct Case {
    const char* why;
    std::string frames;  // the "frames" command's list
    std::string error;
  } cases[] = {
      {"announced two, sent one",
       R"([{"text":"452-[\"b\",{\"_placeholder\":true,\"num\":0},{\"_placeholder\":true,\"num\":1}]"},{"hex":")" + prefix +
           R"(aa"},{"text":"42[\"x\"]"}])",
       "[SocketIO] Binary packet incomplete: the server announced 2 attachments and sent 1; closing the connection"},
      {"unannounced", R"([{"hex":")" + prefix + R"(010203"}])",
       "[SocketIO] Binary frame of 3 bytes that no packet announced; closing the connection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto* io = NewClient();
    Seen seen;
    io->On("error", [&](const SocketIOEvent& e) { seen.Add(e); });
    io->On("disconnect", [&](const SocketIOEvent& e) { seen.Add(e); });
    ConnectAndWait(io);
    ConsoleCapture capture;
    io->EmitMessage(-1, "[\"frames\"," + c.frames + "]");
    ASSERT_TRUE(FramesUntil([&] { return seen.Count("disconnect") == 1; }));
    EXPECT_EQ(seen.Count("error " + JsonObject::StringValue(c.error).Print()), 1u);
    EXPECT_EQ(capture.Lines(LogLevel::Error), std::vector<std::string>{kError + c.error});
    // The connection comes back and works.
    std::optional<JsonObject> reply;
    ASSERT_TRUE(FramesUntil([&] { return io->IsConnected() && io->socket()->IsConnected(); }));
    io->Emit("ack", [&](const JsonObject& r) { reply = r; });
    ASSERT_TRUE(FramesUntil([&] { return reply.has_value(); }, 15s));
  }
}

TEST_P(SocketIOProtocolTest, TheServerClosingIsReportedAndTheClientReconnects) {
  for (const char* how : {"drop", "kick", "kill"}) {
    SCOPED_TRACE(how);
    auto* io = NewClient();
    Seen seen;
    io->On("disconnect", [&](const SocketIOEvent& e) { seen.Add(e); });
    io->On("connect", [&](const SocketIOEvent& e) { seen.Add(e); });
    ConnectAndWait(io);
    std::string first = io->sid();
    io->Emit(how);
    ASSERT_TRUE(FramesUntil([&] { return seen.Count("connect") == 2; }, 15s));
    EXPECT_EQ(seen.Count("disconnect"), 1u);
    EXPECT_NE(io->sid(), first);
    EXPECT_EQ(Stats(io).Get("sid")->str(), io->sid());
  }
}

// With its own message handler the game decodes text frames itself; binary frames are left
// alone (no assembler error, the connection stays), and protocol 4 holds nothing back.
TEST_P(SocketIOProtocolTest, AnOwnMessageHandlerLeavesBinaryFramesAlone) {
  // Shared with the handler, which the socket's thread may still call after this body has ended
  // (the component goes with the fixture): locals it captured by reference would be gone by then.
  struct Texts {
    std::mutex lock;
    std::vector<std::string> all;
  };
  auto texts = std::make_shared<Texts>();
  const int version = protocol();
  auto* io = object_->AddComponent<SocketIOComponent>();
  io->Init(Url(), std::nullopt, [texts, version](WebSocket& sender, const std::string& message) {
    if (message[0] == '0' && version == 4) sender.Send("40");  // the game's own namespace connect
    std::lock_guard guard(texts->lock);
    texts->all.push_back(message);
  });
  auto seen = [texts](const std::string& prefix) {
    std::lock_guard guard(texts->lock);
    return std::any_of(texts->all.begin(), texts->all.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
  };
  ConsoleCapture capture;
  ConnectAndWait(io);
  ASSERT_TRUE(FramesUntil([&] { return seen("40"); }));
  io->EmitMessage(-1, R"(["frames",[{"hex":"040102"}]])");
  io->EmitMessage(3, R"(["ack","after"])");
  ASSERT_TRUE(FramesUntil([&] { return seen(R"(433["after"])"); }));
  EXPECT_TRUE(io->socket()->IsConnected());
  EXPECT_TRUE(capture.Lines(LogLevel::Error).empty());
}

INSTANTIATE_TEST_SUITE_P(Protocols, SocketIOProtocolTest, ::testing::Values(3, 4),
                         [](const ::testing::TestParamInfo<int>& info) { return "EIO" + std::to_string(info.param); });

// Protocol 4's heartbeat: the server pings, the client answers and never pings itself (the
// server would close the connection for the wrong direction).
TEST(SocketIOProtocolFour, ServerPingsAreAnsweredAndTheConnectionStays) {
  ConsoleCapture quiet;
  NodeServer server("server.js", {"--eio4-only", "--ping", "100"});
  std::atomic<int> pings{0};
  int connects = 0, disconnects = 0;
  vestra::test::FreshState fresh;  // after what the component's callbacks reach
  auto* io = SceneObject::Create("Network")->AddComponent<SocketIOComponent>();
  io->debugMethod = [&](const std::string& line) {
    if (line == "[SocketIO] Raw message: 2") ++pings;
  };
  io->Init(server.SocketUrl(4));
  io->On("connect", [&](const SocketIOEvent&) { ++connects; });
  io->On("disconnect", [&](const SocketIOEvent&) { ++disconnects; });
  io->Connect();
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (pings.load() < 5 && std::chrono::steady_clock::now() < deadline) {
    Engine::RunFrames(1, 0.016);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_GE(pings.load(), 5);
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(disconnects, 0);
}

}  // namespace
