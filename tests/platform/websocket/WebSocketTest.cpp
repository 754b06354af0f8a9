// The transport against the real Socket.IO server (tests/node/server.js), speaking raw
// Engine.IO 3 frames.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>
#include <memory>
#include <mutex>
#include <string>

#include "tests/support/Ports.h"
#include "tests/node/NodeServer.h"
#include "vestra/platform/websocket/WebSocket.h"

using namespace std::chrono_literals;
using platform::websocket::CloseInfo;
using platform::websocket::WebSocket;
using vestra::test::NodeServer;

namespace {

// Records every notification of one WebSocket as a line: "open", "msg <text>", "error <text>",
// "close <code> clean|lost".
//
// The lines live in a state that the handlers share: the transport may still raise a
// notification on its own thread while the test destroys the recorder (before the WebSocket),
// and a line is signalled under the lock, so a waiter cannot return and take the recorder away
// between the line and the signal.
class Recorder {
 public:
  explicit Recorder(WebSocket& ws) : state_(std::make_shared<State>()) {
    auto state = state_;
    ws.OnOpen.Add([state](WebSocket&) { state->Add("open"); });
    ws.OnMessage.Add([state](WebSocket&, const std::string& text) { state->Add("msg " + text); });
    ws.OnError.Add([state](WebSocket&, const std::string& text) { state->Add("error " + text); });
    ws.OnClose.Add([state](WebSocket&, const CloseInfo& info) {
      state->Add("close " + std::to_string(info.code) + (info.clean ? " clean" : " lost"));
    });
  }

  // The next recorded line, waiting up to `timeout`; "" when none came.
  std::string Next(std::chrono::milliseconds timeout = 5s) {
    State& s = *state_;
    std::unique_lock lock(s.lock);
    // The predicate runs before the first wait and after each wake-up, so a line already queued is
    // returned at once and a spurious wake-up returns nothing. An empty result can only mean a
    // timeout, since every recorded line starts with a word.
    if (!s.cv.wait_for(lock, timeout, [&] { return !s.lines.empty(); })) return {};
    std::string line = s.lines.front();
    s.lines.pop_front();
    return line;
  }

  // Skips lines until one starts with `prefix`; returns it, or "" on timeout.
  std::string NextStarting(const std::string& prefix, std::chrono::milliseconds timeout = 5s) {
    // One deadline covers the whole search, so skipped lines use up the same budget instead of
    // restarting it. Skipped lines are consumed: a later Next() cannot see them.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      std::string line = Next(left);
      // rfind with position 0 can only match at the start, which makes it a "starts with" test.
      if (line.rfind(prefix, 0) == 0) return line;
      if (line.empty()) return {};
    }
  }

 private:
  struct State {
    void Add(std::string line) {
      std::lock_guard hold(lock);
      lines.push_back(std::move(line));
      cv.notify_all();
    }
    std::mutex lock;
    std::condition_variable cv;
    std::deque<std::string> lines;
  };
  std::shared_ptr<State> state_;
};

class WebSocketTest : public ::testing::Test {
 protected:
  // One server process serves the whole suite; each test opens its own connection to it.
  static void SetUpTestSuite() { server_ = new NodeServer("server.js"); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static NodeServer* server_;
};
NodeServer* WebSocketTest::server_ = nullptr;

}  // namespace

// Walks one connection from Connect() to Close(). In Engine.IO 3, "0{...}" is the open packet, "2"
// a ping answered by the pong "3", and "4" a message. Inside a message, Socket.IO's "0" is
// connect, "2" an event and "3" an acknowledgement. So 421["ack","x",...] is an event with
// acknowledgement id 1, and 431[...] is the reply carrying the same id.
TEST_F(WebSocketTest, OpensReceivesTheOpenFrameAndExchangesFrames) {
  WebSocket ws(server_->SocketUrl(3));
  Recorder log(ws);
  EXPECT_FALSE(ws.IsConnected());
  ASSERT_TRUE(ws.Connect());
  // Connect() blocks until the handshake is over, so the state can be checked without waiting for
  // a notification.
  EXPECT_TRUE(ws.IsConnected());
  EXPECT_EQ(log.Next(), "open");
  EXPECT_EQ(log.Next().rfind("msg 0{\"sid\":", 0), 0u);
  EXPECT_EQ(log.Next(), "msg 40");

  EXPECT_TRUE(ws.Send("2"));
  EXPECT_EQ(log.Next(), "msg 3");
  EXPECT_TRUE(ws.Send(R"(421["ack","x",{"y":1}])"));
  EXPECT_EQ(log.Next(), R"(msg 431["x",{"y":1}])");

  std::promise<bool> sent;
  ws.SendAsync(R"(422["ack","async"])", [&](bool ok) { sent.set_value(ok); });
  // get() blocks until the callback has delivered its result; a callback that never ran would hang
  // the test here, not fail it.
  EXPECT_TRUE(sent.get_future().get());
  EXPECT_EQ(log.Next(), R"(msg 432["async"])");

  ws.Close();
  EXPECT_FALSE(ws.IsConnected());
  EXPECT_EQ(log.Next(), "close 1000 clean");
  EXPECT_EQ(log.Next(200ms), "");  // no error for a close of our own
}

TEST_F(WebSocketTest, SendFromInsideANotificationIsQueuedInOrder) {
  WebSocket ws(server_->SocketUrl(3));
  Recorder log(ws);
  ws.OnMessage.Add([](WebSocket& self, const std::string& text) {
    if (text == "40") {
      for (int i = 1; i <= 3; ++i) self.Send("42" + std::to_string(i) + "[\"ack\"," + std::to_string(i) + "]");
    }
  });
  ASSERT_TRUE(ws.Connect());
  EXPECT_NE(log.NextStarting("msg 431"), "");
  EXPECT_EQ(log.Next(), "msg 432[2]");
  EXPECT_EQ(log.Next(), "msg 433[3]");
}

TEST_F(WebSocketTest, HandshakeHeaderReachesTheServer) {
  WebSocket ws(server_->SocketUrl(3));
  Recorder log(ws);
  // Headers travel in the HTTP upgrade request, so they have to be set before Connect().
  ws.SetHeader("X-Game-Token", "t0k3n");
  ASSERT_TRUE(ws.Connect());
  ASSERT_NE(log.NextStarting("msg 40"), "");
  ws.Send(R"(421["header","X-Game-Token"])");
  EXPECT_EQ(log.Next(), R"(msg 431["t0k3n"])");

  // A CR LF would end the header line and begin another, and a header name cannot hold a space.
  // Both are refused by SetHeader() itself, before any connection is tried.
  EXPECT_THROW(ws.SetHeader("X-Bad", "a\r\nInjected: 1"), std::invalid_argument);
  EXPECT_THROW(ws.SetHeader("Bad Name", "v"), std::invalid_argument);
}

TEST_F(WebSocketTest, RefusedConnectFailsWithAClearErrorAndSendReportsNotOpen) {
  int port = vestra::test::UnusedLoopbackPort();
  WebSocket ws("ws://127.0.0.1:" + std::to_string(port) + "/socket.io/?EIO=3&transport=websocket&token=secret");
  Recorder log(ws);
  EXPECT_FALSE(ws.Connect());
  EXPECT_FALSE(ws.IsConnected());
  // The whole line is compared, so the message may name only host and port: the query with its
  // token must stay out of it.
  EXPECT_EQ(log.Next(), "error WebSocket connect to 127.0.0.1:" + std::to_string(port) + " failed: Connection refused");

  // Send() on a closed connection fails in two ways at once, with a false result and an error
  // notification. SendAsync() has to call its callback with false as well, or its caller would
  // wait forever.
  EXPECT_FALSE(ws.Send("2"));
  EXPECT_EQ(log.Next(), "error WebSocket send to 127.0.0.1:" + std::to_string(port) +
                            " failed: the connection is not open");
  std::promise<bool> sent;
  ws.SendAsync("2", [&](bool ok) { sent.set_value(ok); });
  EXPECT_FALSE(sent.get_future().get());
}

TEST_F(WebSocketTest, HandshakeRefusedByTheServerSaysWhat) {
  // The server has no session with this sid, so it answers with a plain HTTP error instead of the
  // upgrade.
  WebSocket ws("ws://127.0.0.1:" + std::to_string(server_->port()) + "/socket.io/?EIO=3&transport=websocket&sid=unknown");
  Recorder log(ws);
  EXPECT_FALSE(ws.Connect());
  EXPECT_EQ(log.Next(), "error WebSocket handshake with 127.0.0.1:" + std::to_string(server_->port()) +
                            " failed: the server answered 400 Bad Request instead of switching protocols");
}

TEST_F(WebSocketTest, PeerDropsAreReportedAndTheSameObjectReconnects) {
  WebSocket ws(server_->SocketUrl(3));
  Recorder log(ws);
  ASSERT_TRUE(ws.Connect());
  ASSERT_NE(log.NextStarting("msg 40"), "");

  ws.Send(R"(42["kill"])");  // the server tears TCP down without a close frame
  // The error comes first and the close directly after it. Only the start of the error is
  // compared, since the reason after "lost: " is left open.
  std::string error = log.NextStarting("error");
  EXPECT_EQ(error.rfind("error WebSocket connection to 127.0.0.1:" + std::to_string(server_->port()) + " lost: ", 0), 0u)
      << error;
  // 1006 is the WebSocket code for a connection that ended without a close frame; it is reported
  // locally and never sent.
  EXPECT_EQ(log.Next(), "close 1006 lost");
  EXPECT_FALSE(ws.IsConnected());

  ASSERT_TRUE(ws.Connect());
  EXPECT_EQ(log.Next(), "open");
  ASSERT_NE(log.NextStarting("msg 40"), "");
  ws.Send(R"(42["drop"])");  // the server closes with a close frame
  // 1005 means that a close frame came but carried no status code.
  EXPECT_EQ(log.NextStarting("close"), "close 1005 clean");
}

TEST_F(WebSocketTest, CloseFromAnotherThreadAbortsAConnectInProgress) {
  // A listening socket that never accepts: the TCP connect completes, the handshake hangs.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, so the kernel picks a free one; getsockname() below
  // reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  WebSocket ws("ws://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
  Recorder log(ws);
  auto start = std::chrono::steady_clock::now();
  // The delay lets Connect() get as far as waiting for the handshake answer before Close() is
  // called from this thread.
  std::thread closer([&] {
    std::this_thread::sleep_for(100ms);
    ws.Close();
  });
  EXPECT_FALSE(ws.Connect());
  closer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(log.Next(100ms), "");  // an abort asked for is no error
  // Closed last: ending the listener earlier could break the connection and make Connect() fail
  // for another reason than the one under test.
  close(fd);
}

TEST_F(WebSocketTest, HandshakeTimeoutIsReported) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes TCP connects for a listening socket without accept(), so only the
  // handshake is left to run into the 300 ms limit.
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  WebSocket ws("ws://127.0.0.1:" + std::to_string(port) + "/");
  ws.SetHandshakeTimeout(300ms);
  Recorder log(ws);
  EXPECT_FALSE(ws.Connect());
  EXPECT_EQ(log.Next(), "error WebSocket handshake with 127.0.0.1:" + std::to_string(port) + " failed: timed out");
  close(fd);
}

namespace {
// A self-signed certificate for 127.0.0.1 in a temporary directory, made with the openssl tool.
class TestCertificate {
 public:
  TestCertificate() {
    // mkdtemp() replaces the X's in place, so the pattern must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/vestra-tls-XXXXXX";
    dir_ = mkdtemp(pattern);
    // key() and cert() are built from dir_, which must therefore be set by now. -nodes leaves the
    // key without a passphrase and -subj answers the questions, so nothing prompts. The
    // subjectAltName holds the IP address that the client connects to.
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                      "subjectAltName=IP:127.0.0.1 -keyout " + key() + " -out " + cert() + " >/dev/null 2>&1";
    ok_ = std::system(cmd.c_str()) == 0;
  }
  ~TestCertificate() { std::system(("rm -rf " + dir_).c_str()); }
  bool ok() const { return ok_; }
  std::string key() const { return dir_ + "/key.pem"; }
  std::string cert() const { return dir_ + "/cert.pem"; }

 private:
  std::string dir_;
  bool ok_ = false;
};
}  // namespace

TEST(SecureWebSocket, VerifiesTheServerCertificate) {
  // Declared first and so destroyed last: its files must be there for as long as the server and
  // the clients may read them.
  TestCertificate certificate;
  ASSERT_TRUE(certificate.ok()) << "openssl could not make a test certificate (./run setup installs openssl)";
  NodeServer server("server.js", {"--tls", certificate.key(), certificate.cert()});
  std::string url = "wss://127.0.0.1:" + std::to_string(server.port()) + "/socket.io/?EIO=3&transport=websocket";

  WebSocket trusted(url);
  // A self-signed certificate is its own issuer, so the same file serves as the CA.
  trusted.SetCaFile(certificate.cert());
  Recorder log(trusted);
  ASSERT_TRUE(trusted.Connect());
  EXPECT_EQ(log.Next(), "open");
  ASSERT_NE(log.NextStarting("msg 40"), "");
  trusted.Send(R"(421["ack","over tls"])");
  EXPECT_EQ(log.Next(), R"(msg 431["over tls"])");
  trusted.Close();

  WebSocket untrusted(url);  // the system store does not know the self-signed certificate
  Recorder refusal(untrusted);
  EXPECT_FALSE(untrusted.Connect());
  std::string error = refusal.Next();
  EXPECT_EQ(error.rfind("error TLS handshake with 127.0.0.1:" + std::to_string(server.port()) + " failed: ", 0), 0u)
      << error;
  EXPECT_NE(error.find("is the server certificate trusted"), std::string::npos) << error;
}
