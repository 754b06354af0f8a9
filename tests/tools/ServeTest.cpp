// The resource server of `vestra serve`: files below its root, byte ranges, and nothing outside
// the root; ranges and refused paths side by side with the shipped nginx site; connections that
// send slowly or never finish.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"
#include "vestra/tools/Serve.h"

namespace {

using vestra::test::NginxServer;
using vestra::test::TempDir;
using vestra::test::WriteFile;

// One connection driven by hand: half a request, a byte at a time, or a request whose answer is
// read as it comes.
class RawConnection {
 public:
  // receiveBuffer > 0: a small window, so that a server's answer stalls soon when it is not read.
  explicit RawConnection(int port, int receiveBuffer = 0) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(RawConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)), inbox_(std::move(other.inbox_)) {}

  // False once the server has closed the connection.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(size_t(n));
    }
    return true;
  }
  // The status line and headers of the next answer; "" when the connection ends first.
  std::string ReadHead() {
    for (size_t end; (end = inbox_.find("\r\n\r\n")) == std::string::npos;)
      if (!Receive()) return {};
    size_t end = inbox_.find("\r\n\r\n") + 4;
    std::string head = inbox_.substr(0, end);
    inbox_.erase(0, end);
    return head;
  }
  // The next `length` bytes; fewer when the connection ends first.
  std::string ReadBody(size_t length) {
    while (inbox_.size() < length && Receive()) {
    }
    std::string body = inbox_.substr(0, length);
    inbox_.erase(0, body.size());
    return body;
  }
  // Everything up to the server's close, after what ReadHead took.
  std::string ReadToEnd() {
    while (Receive()) {
    }
    return std::exchange(inbox_, {});
  }
  // Nothing has come back: no answer, and the server has not closed the connection.
  bool Unanswered() const {
    pollfd p{fd_, POLLIN, 0};
    return inbox_.empty() && ::poll(&p, 1, 0) == 0;
  }
  void ShutdownWrites() { ::shutdown(fd_, SHUT_WR); }

 private:
  bool Receive() {
    char buffer[65536];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    inbox_.append(buffer, size_t(n));
    return true;
  }

  int fd_;
  std::string inbox_;
};

// The access log of a server, for tests that wait for a line.
class LogLines {
 public:
  vestra::tools::FileServer::AccessLog Sink() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> hold(mutex_);
      lines_.push_back(line);
      changed_.notify_all();
    };
  }
  // Waits for the first line that starts with `prefix`.
  std::string WaitFor(const std::string& prefix) {
    std::unique_lock<std::mutex> hold(mutex_);
    std::string found;
    changed_.wait(hold, [&] {
      for (const std::string& line : lines_)
        if (line.starts_with(prefix)) found = line;
      return !found.empty();
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

int StatusOf(const std::string& head) { return head.size() > 12 ? std::stoi(head.substr(9, 3)) : 0; }

std::string HeaderOf(const std::string& head, const std::string& name) {
  size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  at += name.size() + 4;
  return head.substr(at, head.find("\r\n", at) - at);
}

TEST(ServeTest, ServesFilesAndRangesBelowTheRootOnly) {
  TempDir dir;
  WriteFile(dir / "root/hot/DLC/Linux/ver", "0123456789");
  WriteFile(dir / "secret.txt", "not served");
  vestra::tools::FileServer server((dir / "root").string());
  ASSERT_GT(server.port(), 0);
  EXPECT_EQ(server.Url("/x"), "http://127.0.0.1:" + std::to_string(server.port()) + "/x");
  httplib::Client client("127.0.0.1", server.port());

  auto whole = client.Get("/hot/DLC/Linux/ver");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, "0123456789");

  auto rest = client.Get("/hot/DLC/Linux/ver", {{"Range", "bytes=4-"}});
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->status, 206);
  EXPECT_EQ(rest->body, "456789");
  EXPECT_EQ(rest->get_header_value("Content-Range"), "bytes 4-9/10");

  struct Case { const char* path; int status; };
  for (Case c : {Case{"/hot/DLC/Linux/missing", 404}, Case{"/../secret.txt", 404}, Case{"/hot/../../secret.txt", 404},
                 Case{"/%2e%2e/secret.txt", 404}, Case{"/hot/%2E%2E/%2E%2E/secret.txt", 404}}) {
    auto res = client.Get(c.path);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    EXPECT_EQ(res->body.find("not served"), std::string::npos) << c.path;
  }
  auto post = client.Post("/hot/DLC/Linux/ver", "x", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
}

TEST(ServeTest, AMissingRootIsAClearError) {
  TempDir dir;
  try {
    vestra::tools::FileServer server((dir / "nothing").string());
    FAIL() << "a missing root was served";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("is not a directory"), std::string::npos) << e.what();
  }
}

// A port is one server's: a second server on it is refused with a message that says so, never
// shares it; ports outside 0-65535 are refused before anything is bound.
TEST(ServeTest, APortInUseOrOutOfRangeIsRefused) {
  TempDir dir;
  std::filesystem::create_directories(dir / "root");
  vestra::tools::FileServer first((dir / "root").string());
  try {
    vestra::tools::FileServer second((dir / "root").string(), first.port());
    FAIL() << "two servers listen on port " << first.port();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("port " + std::to_string(first.port()) + " is already in use"), std::string::npos)
        << e.what();
  }
  for (int port : {-1, 65536, 99999}) {
    SCOPED_TRACE(port);
    EXPECT_THROW(vestra::tools::FileServer((dir / "root").string(), port), std::invalid_argument);
  }
}

TEST(ServeTest, EachRequestIsOneAccessLogLine) {
  TempDir dir;
  WriteFile(dir / "root/ver", "0123456789");
  std::mutex lock;
  std::vector<std::string> lines;
  {
    vestra::tools::FileServer server((dir / "root").string(), 0, [&](const std::string& line) {
      std::lock_guard<std::mutex> hold(lock);
      lines.push_back(line);
    });
    httplib::Client client("127.0.0.1", server.port());
    ASSERT_TRUE(client.Get("/ver"));
    ASSERT_TRUE(client.Get("/ver", {{"Range", "bytes=4-"}}));
    ASSERT_TRUE(client.Get("/missing"));
    ASSERT_TRUE(client.Head("/ver"));
  }
  // The server writes a request's line after its answer has gone out, on the thread that served
  // it, so lines of requests that follow one another may come in either order.
  EXPECT_THAT(lines, testing::UnorderedElementsAre("GET /ver - 200 10", "GET /ver bytes=4- 206 6", "GET /missing - 404 0",
                                                   "HEAD /ver - 200 0"));
}

// Byte ranges as the shipped nginx site answers them (max_ranges 1): one satisfiable range gets
// 206, more than one the whole file (200) however they overlap, so one request of a few KB never
// asks for more than the file; ranges past the end are dropped, and none left is 416. Each case
// is asked of both servers.
TEST(ServeTest, RangesAreAnsweredAsTheShippedNginxSiteAnswersThem) {
  TempDir dir;
  const std::string ten = "0123456789";
  WriteFile(dir / "root/ten", ten);
  WriteFile(dir / "root/empty", "");
  std::string overlapping = "bytes=0-";
  for (int i = 1; i < 2000; ++i) overlapping += ",0-";
  vestra::tools::FileServer serve((dir / "root").string());
  NginxServer nginx(dir / "root");
  struct Case {
    const char* file;
    std::string range;
    int status;
    std::string contentRange;  // of a 206 or 416
    std::string body;          // of a 200 or 206
  } cases[] = {
      {"ten", "bytes=4-", 206, "bytes 4-9/10", "456789"},
      {"ten", "bytes=0-0", 206, "bytes 0-0/10", "0"},
      {"ten", "bytes=-3", 206, "bytes 7-9/10", "789"},
      {"ten", "bytes=-20", 206, "bytes 0-9/10", ten},
      {"ten", "bytes=2-100", 206, "bytes 2-9/10", "23456789"},
      {"ten", "BYTES=0-1", 206, "bytes 0-1/10", "01"},
      {"ten", "bytes= 0-1 ", 206, "bytes 0-1/10", "01"},
      {"ten", "bytes=0-1,5-9", 200, "", ten},
      {"ten", "bytes=0-1, 1-2", 200, "", ten},
      {"ten", "bytes=0-,0-", 200, "", ten},
      {"ten", overlapping, 200, "", ten},
      {"ten", "bytes=20-,3-4", 206, "bytes 3-4/10", "34"},
      {"ten", "bytes=5-2,3-4", 206, "bytes 3-4/10", "34"},
      {"ten", "bytes=10-", 416, "bytes */10", ""},
      {"ten", "bytes=-0", 416, "bytes */10", ""},
      {"ten", "bytes=5-2", 416, "bytes */10", ""},
      {"ten", "bytes=abc", 416, "bytes */10", ""},
      {"ten", "bytes=0-1,,", 416, "bytes */10", ""},
      {"ten", "bytes=99999999999999999999-", 416, "bytes */10", ""},
      {"ten", "bytes=", 200, "", ten},
      {"ten", "items=0-1", 200, "", ten},
      {"empty", "bytes=0-", 200, "", ""},
      {"empty", "bytes=0-1,5-9", 200, "", ""},
      {"empty", "bytes=4-", 416, "bytes */0", ""},
  };
  for (int port : {serve.port(), nginx.port()}) {
    httplib::Client client("127.0.0.1", port);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(port == serve.port() ? "vestra serve: " : "nginx: ") + c.file + " " + c.range.substr(0, 40));
      auto res = client.Get(std::string("/") + c.file, {{"Range", c.range}});
      ASSERT_TRUE(res) << httplib::to_string(res.error());
      EXPECT_EQ(res->status, c.status);
      EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange);
      if (c.status != 416) {
        EXPECT_EQ(res->body, c.body);
      }
    }
  }
}

// 2,000 overlapping ranges of a 1 MiB file in one request of 6 KB: the answer is the file, once.
TEST(ServeTest, ManyRangesNeverSendMoreThanTheFile) {
  TempDir dir;
  const std::string file(1 << 20, 'x');
  WriteFile(dir / "root/big", file);
  vestra::tools::FileServer serve((dir / "root").string());
  std::string ranges = "bytes=0-";
  for (int i = 1; i < 2000; ++i) ranges += ",0-";
  RawConnection connection(serve.port());
  ASSERT_TRUE(connection.Send("GET /big HTTP/1.1\r\nHost: x\r\nConnection: close\r\nRange: " + ranges + "\r\n\r\n"));
  std::string head = connection.ReadHead();
  EXPECT_EQ(StatusOf(head), 200) << head;
  EXPECT_EQ(HeaderOf(head, "Content-Length"), std::to_string(file.size())) << head;
  if (StatusOf(head) == 200) {
    EXPECT_EQ(connection.ReadToEnd().size(), file.size());
  }
}

// Connections that send half a request, or trickle one in a byte at a time, hold up nobody: a
// normal request is answered while all of them are still open and waiting; each is answered
// when it completes its request.
TEST(ServeTest, SlowConnectionsHoldUpNobody) {
  TempDir dir;
  WriteFile(dir / "root/ver", "0123456789");
  vestra::tools::FileServer serve((dir / "root").string());
  std::vector<RawConnection> halfSent, trickling;
  for (int i = 0; i < 64; ++i) {
    halfSent.emplace_back(serve.port());
    ASSERT_TRUE(halfSent.back().Send("GET /ver HTTP/1.1\r\nHost: x\r\n"));
  }
  for (int i = 0; i < 20; ++i) trickling.emplace_back(serve.port());
  // One byte to each trickling connection per round, until the normal request is answered.
  const std::string request = "GET /ver HTTP/1.1\r\nHost: x\r\nX-Padding: ";
  std::atomic<bool> answered{false};
  std::atomic<size_t> trickled{0};
  std::thread trickle([&] {
    for (size_t at = 0; !answered; ++at) {
      for (RawConnection& c : trickling) c.Send(at < request.size() ? request.substr(at, 1) : "a");
      trickled = at + 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  while (trickled == 0) std::this_thread::yield();
  httplib::Client client("127.0.0.1", serve.port());
  client.set_read_timeout(60, 0);  // far beyond the server's own timeouts
  auto res = client.Get("/ver");
  answered = true;
  trickle.join();
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "0123456789");
  // The server has neither answered nor dropped the slow ones: the request above did not wait for
  // them to time out.
  for (const RawConnection& c : halfSent) EXPECT_TRUE(c.Unanswered());
  for (const RawConnection& c : trickling) EXPECT_TRUE(c.Unanswered());
  for (RawConnection& c : halfSent) {
    ASSERT_TRUE(c.Send("\r\n"));
    EXPECT_EQ(StatusOf(c.ReadHead()), 200);
  }
  for (RawConnection& c : trickling) {
    ASSERT_TRUE(c.Send(request.substr(std::min(trickled.load(), request.size())) + "\r\n\r\n"));
    EXPECT_EQ(StatusOf(c.ReadHead()), 200);
  }
}

// Nothing through a symbolic link below the root (links out of it, and links within it too: no
// pack writes one), no hidden file or folder, no path with a NUL byte, from either server. The
// root itself may be reached through a link.
TEST(ServeTest, LinksHiddenFilesAndNulBytesAreRefusedByBothServers) {
  TempDir dir;
  WriteFile(dir / "root/hot/DLC/Linux/ver", "the list");
  WriteFile(dir / "root/hot/DLC/.Linux.vestra-pack-Ab12Cd/ver", "a pack under way");
  WriteFile(dir / "root/.hidden", "hidden");
  WriteFile(dir / "outside/secret.txt", "not served");
  std::filesystem::create_directory_symlink(dir / "outside", dir / "root/out");
  std::filesystem::create_symlink(dir / "outside/secret.txt", dir / "root/secret.txt");
  std::filesystem::create_symlink("Linux/ver", dir / "root/hot/DLC/ver-link");
  std::filesystem::create_directory_symlink(dir / "root", dir / "linked-root");
  vestra::tools::FileServer serve((dir / "linked-root").string());
  NginxServer nginx(dir / "linked-root");
  struct Case {
    std::string path;
    int serveStatus, nginxStatus;  // nginx says 403 for a link it finds last in the path
  } cases[] = {
      {"/hot/DLC/Linux/ver", 200, 200},
      {"/out/secret.txt", 404, 404},
      {"/secret.txt", 404, 403},
      {"/hot/DLC/ver-link", 404, 403},
      {"/.hidden", 404, 404},
      {"/%2Ehidden", 404, 404},
      {"/hot/DLC/.Linux.vestra-pack-Ab12Cd/ver", 404, 404},
      {"/hot/DLC/Linux/ver%00.txt", 400, 400},
      {"/hot/DLC/Linux/ver%00", 400, 400},
  };
  for (int port : {serve.port(), nginx.port()}) {
    httplib::Client client("127.0.0.1", port);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(port == serve.port() ? "vestra serve: " : "nginx: ") + c.path);
      auto res = client.Get(c.path);
      ASSERT_TRUE(res) << httplib::to_string(res.error());
      EXPECT_EQ(res->status, port == serve.port() ? c.serveStatus : c.nginxStatus);
      if (res->status == 200) {
        EXPECT_EQ(res->body, "the list");
      }
    }
  }
}

// Requests one after the other on one connection, as they come in one write: each gets its
// answer in order; what ends the connection ends it after its answer.
TEST(ServeTest, RequestsOnOneConnection) {
  TempDir dir;
  WriteFile(dir / "root/ver", "0123456789");
  vestra::tools::FileServer serve((dir / "root").string());
  struct Answer {
    int status;
    size_t length;  // Content-Length
    size_t body;    // bytes that follow the head (none for a HEAD)
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Answer> answers;
    bool closed;  // by the server, after the answers
  } cases[] = {
      {"two requests in one write", "GET /ver HTTP/1.1\r\n\r\nGET /ver HTTP/1.1\r\nRange: bytes=8-\r\n\r\n", {{200, 10, 10}, {206, 2, 2}}, false},
      {"a HEAD has no body", "HEAD /ver HTTP/1.1\r\nRange: bytes=4-\r\n\r\nGET /ver?v=1 HTTP/1.1\r\n\r\n", {{206, 6, 0}, {200, 10, 10}}, false},
      {"a blank line before a request", "\r\nGET /ver HTTP/1.1\r\n\r\n", {{200, 10, 10}}, false},
      {"bare line feeds", "GET /ver HTTP/1.1\nHost: x\n\n", {{200, 10, 10}}, false},
      {"HTTP/1.0", "GET /ver HTTP/1.0\r\n\r\n", {{200, 10, 10}}, true},
      {"HTTP/1.0 kept alive", "GET /ver HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", {{200, 10, 10}}, false},
      {"Connection: close", "GET /ver HTTP/1.1\r\nConnection: close\r\n\r\nGET /ver HTTP/1.1\r\n\r\n", {{200, 10, 10}}, true},
      {"a request body is not the next request",
       "POST /ver HTTP/1.1\r\nContent-Length: 5\r\n\r\nGET /GET /ver HTTP/1.1\r\n\r\n", {{405, 0, 0}, {200, 10, 10}}, false},
      {"a body in chunks", "POST /ver HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", {{405, 0, 0}}, true},
      {"no such method", "OPTIONS * HTTP/1.1\r\n\r\n", {{405, 0, 0}}, false},
      {"not a path", "GET ver HTTP/1.1\r\n\r\n", {{400, 0, 0}}, false},
      {"a broken escape", "GET /v%zzer HTTP/1.1\r\n\r\n", {{400, 0, 0}}, false},
      {"a folder", "GET /ver/ HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n", {{404, 0, 0}, {404, 0, 0}}, false},
      {"no version", "GET /ver\r\n\r\n", {{400, 0, 0}}, true},
      {"a header without a colon", "GET /ver HTTP/1.1\r\nHost\r\n\r\n", {{400, 0, 0}}, true},
      {"a folded header", "GET /ver HTTP/1.1\r\nX-A: a\r\n b\r\n\r\n", {{400, 0, 0}}, true},
      {"a 9 KB request line", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", {{414, 0, 0}}, true},
      {"17 KB of headers", "GET /ver HTTP/1.1\r\n" + std::string(3, 'x') + ": " + std::string(17000, 'a') + "\r\n\r\n", {{431, 0, 0}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection connection(serve.port());
    ASSERT_TRUE(connection.Send(c.bytes));
    for (const Answer& answer : c.answers) {
      std::string head = connection.ReadHead();
      EXPECT_EQ(StatusOf(head), answer.status) << head;
      EXPECT_EQ(HeaderOf(head, "Content-Length"), std::to_string(answer.length)) << head;
      EXPECT_EQ(connection.ReadBody(answer.body).size(), answer.body);
      if (answer.status == 405) {
        EXPECT_EQ(HeaderOf(head, "Allow"), "GET, HEAD");
      }
    }
    if (c.closed) {
      EXPECT_EQ(connection.ReadToEnd(), "");
    } else {
      EXPECT_TRUE(connection.Unanswered());
    }
  }
}

// Requests that come in one write are logged each with its own Range.
TEST(ServeTest, RequestsInOneWriteAreLoggedEachWithItsRange) {
  TempDir dir;
  WriteFile(dir / "root/ver", "0123456789");
  std::mutex lock;
  std::vector<std::string> lines;
  {
    vestra::tools::FileServer serve((dir / "root").string(), 0, [&](const std::string& line) {
      std::lock_guard<std::mutex> hold(lock);
      lines.push_back(line);
    });
    RawConnection connection(serve.port());
    ASSERT_TRUE(connection.Send("GET /ver HTTP/1.1\r\nRange: bytes=4-\r\n\r\nHEAD /ver?v=1 HTTP/1.1\r\nX-Other: 1\r\n"
                                "Range: bytes=-2\r\n\r\nGET /ver HTTP/1.1\r\nConnection: close\r\n\r\n"));
    connection.ReadToEnd();  // the last request closes the connection
  }
  EXPECT_THAT(lines, testing::ElementsAre("GET /ver bytes=4- 206 6", "HEAD /ver bytes=-2 206 0", "GET /ver - 200 10"));
}

// Each slow phase of a connection ends at its timeout: a head that never completes, or that
// trickles in a byte at a time, is dropped without an answer; a body that never arrives ends the
// connection after its answer, as does a kept-alive connection with no next request; an answer
// the client takes nothing of is given up (the log says how much went out).
TEST(ServeTest, EachSlowPhaseEndsAtItsTimeout) {
  TempDir dir;
  WriteFile(dir / "root/ver", "0123456789");
  const std::string big(16 << 20, 'b');
  WriteFile(dir / "root/big", big);
  const std::chrono::milliseconds shortly(200);
  vestra::tools::ServeLimits limits;
  limits.headerTimeout = limits.bodyTimeout = limits.sendTimeout = limits.keepAliveTimeout = shortly;
  LogLines log;
  vestra::tools::FileServer serve((dir / "root").string(), 0, log.Sink(), limits);
  {
    SCOPED_TRACE("half a head");
    RawConnection connection(serve.port());
    ASSERT_TRUE(connection.Send("GET /ver HTTP/1.1\r\nHost: x\r\n"));
    EXPECT_EQ(connection.ReadToEnd(), "");
  }
  {
    SCOPED_TRACE("a head a byte at a time");
    RawConnection connection(serve.port());
    const std::string head = "GET /ver HTTP/1.1\r\nX-Padding: " + std::string(4000, 'a');
    size_t sent = 0;
    // One byte each 10 ms, far quicker than the timeout, until the server ends the connection.
    for (; sent < head.size() && connection.Unanswered() && connection.Send(head.substr(sent, 1)); ++sent) {
      pollfd p{-1, 0, 0};
      ::poll(&p, 0, 10);
    }
    EXPECT_LT(sent, head.size()) << "the trickle was never cut off";
    EXPECT_EQ(connection.ReadToEnd(), "");
  }
  {
    SCOPED_TRACE("a body that never arrives");
    RawConnection connection(serve.port());
    ASSERT_TRUE(connection.Send("POST /ver HTTP/1.1\r\nContent-Length: 100\r\n\r\n0123456789"));
    EXPECT_EQ(StatusOf(connection.ReadHead()), 405);
    EXPECT_EQ(connection.ReadToEnd(), "");
  }
  {
    SCOPED_TRACE("no next request");
    RawConnection connection(serve.port());
    ASSERT_TRUE(connection.Send("GET /ver HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(StatusOf(connection.ReadHead()), 200);
    EXPECT_EQ(connection.ReadToEnd(), "0123456789");
  }
  {
    SCOPED_TRACE("an answer nobody reads");
    RawConnection connection(serve.port(), 4096);
    ASSERT_TRUE(connection.Send("GET /big HTTP/1.1\r\n\r\n"));
    const std::string line = log.WaitFor("GET /big ");
    const long long sent = std::stoll(line.substr(line.rfind(' ') + 1));
    EXPECT_LT(sent, (long long)big.size()) << line;
    EXPECT_EQ(HeaderOf(connection.ReadHead(), "Content-Length"), std::to_string(big.size()));
    EXPECT_EQ((long long)connection.ReadToEnd().size(), sent);
  }
}

// Past the connection limit a connection gets 503 at once and is closed; as soon as one of those
// served ends, its place is free again.
TEST(ServeTest, ConnectionsPastTheLimitAreTurnedAway) {
  TempDir dir;
  WriteFile(dir / "root/ver", "0123456789");
  vestra::tools::ServeLimits limits;
  limits.maxConnections = 4;
  LogLines log;
  vestra::tools::FileServer serve((dir / "root").string(), 0, log.Sink(), limits);
  std::vector<RawConnection> waiting;
  for (int i = 0; i < limits.maxConnections; ++i) {
    waiting.emplace_back(serve.port());
    ASSERT_TRUE(waiting.back().Send("GET /ver HTTP/1.1\r\nHost: x\r\n"));
  }
  RawConnection turnedAway(serve.port());
  ASSERT_TRUE(turnedAway.Send("GET /ver HTTP/1.1\r\n\r\n"));
  std::string head = turnedAway.ReadHead();
  EXPECT_EQ(StatusOf(head), 503) << head;
  EXPECT_EQ(HeaderOf(head, "Connection"), "close");
  EXPECT_EQ(turnedAway.ReadToEnd(), "");
  EXPECT_EQ(log.WaitFor("- - - 503"), "- - - 503 0");

  ASSERT_TRUE(waiting.front().Send("Connection: close\r\n\r\n"));
  EXPECT_EQ(StatusOf(waiting.front().ReadHead()), 200);
  EXPECT_EQ(waiting.front().ReadToEnd(), "0123456789");
  RawConnection next(serve.port());
  ASSERT_TRUE(next.Send("GET /ver HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(StatusOf(next.ReadHead()), 200);
  for (size_t i = 1; i < waiting.size(); ++i) EXPECT_TRUE(waiting[i].Unanswered());
}

// Stopping the server ends what is under way: heads not yet complete, and an answer not read.
TEST(ServeTest, StoppingEndsOpenConnections) {
  TempDir dir;
  WriteFile(dir / "root/big", std::string(16 << 20, 'b'));
  std::vector<RawConnection> open;
  {
    vestra::tools::FileServer serve((dir / "root").string());
    for (int i = 0; i < 3; ++i) {
      open.emplace_back(serve.port());
      ASSERT_TRUE(open.back().Send("GET /big HTTP/1.1\r\n"));
    }
    open.emplace_back(serve.port(), 4096);
    ASSERT_TRUE(open.back().Send("GET /big HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(StatusOf(open.back().ReadHead()), 200);
  }
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(open[i].ReadToEnd(), "");
  EXPECT_LT(open.back().ReadToEnd().size(), size_t(16 << 20));
}

}  // namespace
