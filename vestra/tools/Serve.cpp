#include "vestra/tools/Serve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "vestra/tools/ExitCodes.h"

namespace vestra::tools {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxRequestLine = 8 * 1024;
constexpr size_t kMaxHead = 16 * 1024;  // the request line and all headers
constexpr size_t kChunk = 64 * 1024;    // what one read of a file sends
// A connection closed with unread bytes from the client resets, and the client may lose the
// answer it has not read yet: before closing, the server stops writing and reads what still
// comes, for a while.
constexpr auto kLinger = std::chrono::seconds(1);
constexpr size_t kMaxLingering = 64;  // connections turned away at the limit, drained at once

// A file descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// No SO_REUSEPORT: two servers must never share a port and answer in turns. SO_REUSEADDR only
// lets a restarted server bind while connections of the last one linger in TIME_WAIT.
Fd Listen(int port, int* bound) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) throw std::runtime_error(std::string("cannot open a socket: ") + std::strerror(errno));
  int yes = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
    const int error = errno;
    if (port == 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    std::string why = std::strerror(error);
    if (error == EADDRINUSE)
      why = "port " + std::to_string(port) +
            " is already in use (another server listens there); stop it, or pass another --port (0 picks a free one)";
    else if (error == EACCES)
      why = "port " + std::to_string(port) + " needs privileges; pass a port above 1023 (or 0 for a free one)";
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
  }
  socklen_t length = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  *bound = ntohs(address.sin_port);
  return fd;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether a comma-separated header value ("keep-alive, Upgrade") holds a token.
bool HasToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    size_t comma = value.find(',');
    if (EqualsNoCase(Trim(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// What a Range header asks of a file of `length` bytes, answered as the shipped nginx site
// answers it (max_ranges 1): a header that is not about bytes is ignored; of the ranges listed,
// those that start past the end are dropped; one left is served, more than one get the whole
// file (so no request asks for more than the file, however its ranges overlap), none is
// unsatisfiable, and so is a range that cannot be read.
struct Range {
  enum Kind { kWhole, kPart, kUnsatisfiable } kind = kWhole;
  int64_t start = 0, end = 0;  // [start, end) of a kPart
};

Range AnswerRange(std::string_view value, int64_t length) {
  if (value.size() < 7 || !EqualsNoCase(value.substr(0, 6), "bytes=")) return {};
  size_t at = 6;
  auto peek = [&] { return at < value.size() ? value[at] : '\0'; };
  auto skipSpaces = [&] {
    while (peek() == ' ') ++at;
  };
  auto number = [&](int64_t* n) {
    if (peek() < '0' || peek() > '9') return false;
    for (*n = 0; peek() >= '0' && peek() <= '9'; ++at) {
      const int digit = peek() - '0';
      if (*n > (INT64_MAX - digit) / 10) return false;
      *n = *n * 10 + digit;
    }
    return true;
  };
  const Range unsatisfiable{Range::kUnsatisfiable};
  Range kept = unsatisfiable;
  for (;;) {
    int64_t start = 0, end = length;
    skipSpaces();
    if (peek() == '-') {  // "-N": the last N bytes
      ++at;
      int64_t n = 0;
      if (!number(&n)) return unsatisfiable;
      start = n < length ? length - n : 0;
    } else {  // "N-M", or "N-" to the end
      if (!number(&start)) return unsatisfiable;
      skipSpaces();
      if (peek() != '-') return unsatisfiable;
      ++at;
      skipSpaces();
      if (peek() != ',' && peek() != '\0') {
        int64_t last = 0;
        if (!number(&last)) return unsatisfiable;
        end = last < length ? last + 1 : length;
      }
    }
    skipSpaces();
    if (peek() != ',' && peek() != '\0') return unsatisfiable;
    if (start < end) {
      if (kept.kind == Range::kPart) return {};
      kept = {Range::kPart, start, end};
    } else if (start == 0) {
      return {};  // an empty file: there is nothing to cut
    }
    if (peek() != ',') return kept;
    ++at;
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The file a request target names, as names below the root (its query is not part of it).
struct Target {
  std::string path;                // percent-decoded, for the log
  std::vector<std::string> names;  // below the root, "." and ".." resolved
  int refusal = 0;                 // 400: a NUL byte or a broken escape; 404: nothing to serve
};

Target Resolve(std::string_view target) {
  Target t;
  const std::string_view raw = target.substr(0, target.find_first_of("?#"));
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      t.path += raw[i];
      continue;
    }
    const int high = i + 2 < raw.size() ? HexDigit(raw[i + 1]) : -1, low = high >= 0 ? HexDigit(raw[i + 2]) : -1;
    if (low < 0) {
      t.path = raw;
      t.refusal = 400;
      return t;
    }
    t.path += char(high * 16 + low);
    i += 2;
  }
  if (t.path.find('\0') != std::string::npos) {
    t.refusal = 400;
    return t;
  }
  // A folder is never listed.
  if (t.path.ends_with("/") || t.path.ends_with("/.") || t.path.ends_with("/..")) {
    t.refusal = 404;
    return t;
  }
  for (size_t start = 1; start <= t.path.size();) {
    size_t end = std::min(t.path.find('/', start), t.path.size());
    std::string name = t.path.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (t.names.empty()) {  // above the root
        t.refusal = 404;
        return t;
      }
      t.names.pop_back();
      continue;
    }
    t.names.push_back(std::move(name));
  }
  // Hidden files and folders: a pack under way writes into .<name>.vestra-pack-XXXXXX.
  bool hidden = false;
  for (const std::string& name : t.names) hidden = hidden || name.front() == '.';
  if (t.names.empty() || hidden) t.refusal = 404;
  return t;
}

// Opens names[0]/names[1]/... below root without following a symbolic link on the way (root
// itself may be one): a regular file, or an invalid Fd.
Fd OpenBelow(const std::string& root, const std::vector<std::string>& names, struct stat* info) {
  Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (size_t i = 0; dir && i + 1 < names.size(); ++i)
    dir = Fd(::openat(dir.get(), names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return {};
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below, as is all that is
  // not a regular file.
  Fd file(::openat(dir.get(), names.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file || ::fstat(file.get(), info) != 0 || !S_ISREG(info->st_mode)) return {};
  return file;
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

// A path for the log line: spaces and control bytes escaped, so a line keeps its five fields.
std::string Loggable(std::string_view path) {
  std::string out;
  for (unsigned char c : path) {
    if (c > 0x20 && c != 0x7f) {
      out += char(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out.empty() ? "-" : out;
}

// What the connections share with the server.
struct Shared {
  std::string root;
  ServeLimits limits;
  FileServer::AccessLog log;
  int wake = -1;  // readable once the server stops
};

struct Request {
  std::string method, target;
  bool http10 = false;
  std::vector<std::pair<std::string_view, std::string_view>> headers;  // into the connection's inbox

  std::string_view Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
      if (EqualsNoCase(key, name)) return value;
    return {};
  }
};

// One client connection on a thread of its own: requests one after the other (kept alive), each
// head within the header timeout, each answer streamed from its file.
//
// `ending` is called once, when the connection is done with requests: before it lingers
// (see Linger), so a client that sees the connection end may count on its place being free.
class Connection {
 public:
  Connection(const Shared& shared, Fd socket, std::function<void()> ending)
      : shared_(shared), socket_(std::move(socket)), ending_(std::move(ending)) {}

  void Run() {
    Requests();
    Ending();
  }

 private:
  void Requests() {
    Clock::time_point headDeadline = Clock::now() + shared_.limits.headerTimeout;
    for (bool first = true;; first = false) {
      DropBlankLines();
      if (!first) {
        if (inbox_.empty() && !Receive(Clock::now() + shared_.limits.keepAliveTimeout)) return;
        headDeadline = Clock::now() + shared_.limits.headerTimeout;
      }
      size_t headEnd = 0;
      while ((headEnd = HeadEnd()) == std::string::npos && inbox_.size() <= kMaxHead) {
        // A head that does not come in time ends the connection without an answer, as nginx
        // ends it.
        if (!Receive(headDeadline)) return;
        DropBlankLines();
      }
      const size_t lineEnd = std::min(inbox_.find('\n'), inbox_.size());
      if (lineEnd > kMaxRequestLine) return Refuse(414);
      if (headEnd == std::string::npos || headEnd > kMaxHead) return Refuse(431);
      Request request;
      if (!Parse(std::string_view(inbox_).substr(0, headEnd), &request)) return Refuse(400);
      if (!Serve(request, headEnd)) return;
    }
  }

  void Ending() {
    if (ending_) std::exchange(ending_, nullptr)();
  }

  // Waits until the socket is ready for `events` (or has failed); false at the deadline or
  // when the server stops.
  bool Wait(short events, Clock::time_point deadline) {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fds[2] = {{socket_.get(), events, 0}, {shared_.wake, POLLIN, 0}};
      const int n = ::poll(fds, 2, int(std::min<int64_t>(left, INT_MAX)));
      if (n < 0 && errno != EINTR) return false;
      if (fds[1].revents) return false;
      if (n > 0 && fds[0].revents) return true;
    }
  }

  // More bytes from the client into the inbox; false when it closed, failed, or sent nothing by
  // the deadline.
  bool Receive(Clock::time_point deadline) {
    for (;;) {
      char buffer[16 * 1024];
      const ssize_t n = ::recv(socket_.get(), buffer, sizeof buffer, 0);
      if (n > 0) {
        inbox_.append(buffer, size_t(n));
        return true;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
      if (!Wait(POLLIN, deadline)) return false;
    }
  }

  // Sends all of `bytes` unless the client takes nothing for the send timeout; what was sent.
  size_t Send(std::string_view bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(socket_.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += size_t(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
      if (!Wait(POLLOUT, Clock::now() + shared_.limits.sendTimeout)) break;
    }
    return sent;
  }

  // Empty lines before a request line are allowed (some clients send one after a body).
  void DropBlankLines() {
    size_t at = 0;
    while (at < inbox_.size() && (inbox_[at] == '\r' || inbox_[at] == '\n')) ++at;
    inbox_.erase(0, at);
  }

  // Where the head in the inbox ends (after its blank line); npos while it is incomplete.
  size_t HeadEnd() const {
    for (size_t at = inbox_.find('\n'); at != std::string::npos; at = inbox_.find('\n', at + 1)) {
      if (at + 1 < inbox_.size() && inbox_[at + 1] == '\n') return at + 2;
      if (at + 2 < inbox_.size() && inbox_[at + 1] == '\r' && inbox_[at + 2] == '\n') return at + 3;
    }
    return std::string::npos;
  }

  static bool Parse(std::string_view head, Request* request) {
    if (head.find('\0') != std::string_view::npos) return false;
    bool firstLine = true;
    while (!head.empty()) {
      const size_t end = head.find('\n');
      std::string_view line = head.substr(0, end);
      head.remove_prefix(end == std::string_view::npos ? head.size() : end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.empty()) break;
      if (firstLine) {
        // METHOD SP target SP HTTP/1.x
        firstLine = false;
        const size_t space = line.find(' '), second = line.find(' ', space + 1);
        if (space == 0 || space == std::string_view::npos || second == std::string_view::npos) return false;
        request->method = line.substr(0, space);
        request->target = line.substr(space + 1, second - space - 1);
        const std::string_view version = line.substr(second + 1);
        if (!version.starts_with("HTTP/1.") || version.size() != 8) return false;
        request->http10 = version == "HTTP/1.0";
        continue;
      }
      const size_t colon = line.find(':');
      // No folded lines ("obs-fold"), no space before the colon.
      if (colon == 0 || colon == std::string_view::npos || line.front() == ' ' || line.front() == '\t' ||
          Trim(line.substr(0, colon)).size() != colon)
        return false;
      request->headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
    }
    return !firstLine;
  }

  // Answers one request whose head is the first headEnd bytes of the inbox; false when the
  // connection ends with it.
  bool Serve(const Request& request, size_t headEnd) {
    // The request's headers point into the inbox, which moves on to the next request before the
    // log line is written.
    const std::string range(request.Header("Range"));
    const std::string_view connection = request.Header("Connection");
    bool keepAlive = request.http10 ? HasToken(connection, "keep-alive") : !HasToken(connection, "close");
    // A request body is read and dropped; one sent in chunks, or with a broken length, ends the
    // connection after the answer.
    int64_t body = 0;
    bool unreadBody = !request.Header("Transfer-Encoding").empty();
    if (std::string_view length = request.Header("Content-Length"); !length.empty()) {
      for (char c : length) {
        if (c < '0' || c > '9' || body > (INT64_MAX - 9) / 10) {
          unreadBody = true;
          break;
        }
        body = body * 10 + (c - '0');
      }
    }
    if (unreadBody) keepAlive = false;

    int status = 200;
    std::string headers;
    Fd file;
    int64_t start = 0, length = 0;
    const Target target = request.target.starts_with("/") ? Resolve(request.target) : Target{request.target, {}, 400};
    if (request.method != "GET" && request.method != "HEAD") {
      status = 405;
      headers += "Allow: GET, HEAD\r\n";
    } else if (target.refusal) {
      status = target.refusal;
    } else {
      struct stat info {};
      file = OpenBelow(shared_.root, target.names, &info);
      if (!file) {
        status = 404;
      } else {
        const int64_t size = info.st_size;
        const Range answer = range.empty() ? Range{} : AnswerRange(range, size);
        if (answer.kind == Range::kUnsatisfiable) {
          status = 416;
          headers += "Content-Range: bytes */" + std::to_string(size) + "\r\n";
          file.Reset();
        } else {
          status = answer.kind == Range::kPart ? 206 : 200;
          start = answer.kind == Range::kPart ? answer.start : 0;
          length = answer.kind == Range::kPart ? answer.end - answer.start : size;
          headers += "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\n";
          if (status == 206)
            headers += "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" +
                       std::to_string(size) + "\r\n";
        }
      }
    }
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n" + headers +
                      "Content-Length: " + std::to_string(length) + "\r\n";
    if (!keepAlive) out += "Connection: close\r\n";
    else if (request.http10) out += "Connection: keep-alive\r\n";
    out += "\r\n";
    inbox_.erase(0, headEnd);

    // The answer: the head, then the file a chunk at a time (the first chunk behind the head).
    size_t headLeft = out.size();
    int64_t bodySent = 0;
    bool complete = true;
    for (int64_t offset = start, left = request.method == "GET" && file ? length : 0;;) {
      if (left > 0) {
        const size_t want = size_t(std::min<int64_t>(left, int64_t(kChunk))), have = out.size();
        out.resize(have + want);
        const ssize_t n = std::max<ssize_t>(::pread(file.get(), out.data() + have, want, offset), 0);
        out.resize(have + size_t(n));
        if (n == 0) complete = false;  // the file shrank while it was sent: the length promised is wrong
        offset += n;
        left -= n;
      }
      const size_t sent = Send(out), ofHead = std::min(sent, headLeft);
      headLeft -= ofHead;
      bodySent += int64_t(sent - ofHead);
      if (sent < out.size()) complete = false;
      out.clear();
      if (!complete || left == 0) break;
    }
    if (shared_.log)
      shared_.log(request.method + " " + Loggable(target.path) + " " + (range.empty() ? "-" : range) + " " +
                  std::to_string(status) + " " + std::to_string(bodySent));
    if (!complete) return false;

    // The body of this request, if it sent one, is not the next request.
    if (!unreadBody && body > 0) {
      const Clock::time_point deadline = Clock::now() + shared_.limits.bodyTimeout;
      while (body > 0) {
        if (inbox_.empty() && !Receive(deadline)) return false;
        const size_t dropped = size_t(std::min<int64_t>(body, int64_t(inbox_.size())));
        inbox_.erase(0, dropped);
        body -= int64_t(dropped);
      }
    }
    if (!keepAlive) {
      Linger(shared_.limits.bodyTimeout);
      return false;
    }
    return true;
  }

  // An answer to a head that cannot be read as a request (too long, malformed), then the end.
  void Refuse(int status) {
    Send("HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    if (shared_.log) shared_.log("- - - " + std::to_string(status) + " 0");
    Linger(shared_.limits.bodyTimeout);
  }

  // Stops writing and reads what the client still sends, until it closes or for a while, so
  // that closing does not reset the connection under an answer the client has not read yet.
  void Linger(std::chrono::milliseconds most) {
    Ending();
    ::shutdown(socket_.get(), SHUT_WR);
    const Clock::time_point deadline = Clock::now() + std::min<std::chrono::milliseconds>(most, kLinger);
    while (Receive(deadline)) inbox_.clear();
  }

  const Shared& shared_;
  Fd socket_;
  std::function<void()> ending_;
  std::string inbox_;  // received, not yet handled
};

}  // namespace

struct FileServer::State {
  Shared shared;
  Fd listener;
  Fd wakeRead, wakeWrite;
  std::thread acceptor;
  int port = 0;

  std::mutex mutex;
  std::condition_variable ended;
  int open = 0;     // connections being served: what the limit counts
  int threads = 0;  // connection threads still running (some lingering)

  // Takes connections until the server stops: each on a thread of its own, up to the limit;
  // past it, a 503 and the end.
  void Accept() {
    struct Lingering {
      Fd socket;
      Clock::time_point until;
    };
    std::list<Lingering> lingering;
    for (;;) {
      std::vector<pollfd> fds = {{listener.get(), POLLIN, 0}, {wakeRead.get(), POLLIN, 0}};
      int timeout = -1;
      for (const Lingering& l : lingering) {
        fds.push_back({l.socket.get(), POLLIN, 0});
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(l.until - Clock::now()).count();
        timeout = int(std::max<int64_t>(0, timeout < 0 ? left : std::min<int64_t>(timeout, left)));
      }
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (fds[1].revents) return;
      const Clock::time_point now = Clock::now();
      size_t at = 2;
      for (auto it = lingering.begin(); it != lingering.end(); ++at) {
        bool done = now >= it->until;
        if (fds[at].revents) {
          char buffer[4096];
          const ssize_t n = ::recv(it->socket.get(), buffer, sizeof buffer, 0);
          done = done || n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        }
        it = done ? lingering.erase(it) : std::next(it);
      }
      if (!(fds[0].revents & POLLIN)) continue;
      Fd socket(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (!socket) {
        // Out of descriptors or memory: the connection waits in the queue until some are free.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      int yes = 1;
      ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      std::unique_lock<std::mutex> hold(mutex);
      if (open < shared.limits.maxConnections) {
        try {
          std::thread thread([this, fd = socket.get()] {
            Connection(shared, Fd(fd), [this] {
              std::lock_guard<std::mutex> done(mutex);
              --open;
            }).Run();
            std::lock_guard<std::mutex> done(mutex);
            --threads;
            ended.notify_all();
          });
          socket.Release();
          ++open;
          ++threads;
          thread.detach();
          continue;
        } catch (const std::system_error&) {
          // No thread to be had: turned away like a connection past the limit.
        }
      }
      hold.unlock();
      static constexpr std::string_view kBusy =
          "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      ::send(socket.get(), kBusy.data(), kBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      ::shutdown(socket.get(), SHUT_WR);
      if (lingering.size() < kMaxLingering) lingering.push_back({std::move(socket), now + kLinger});
      if (shared.log) shared.log("- - - 503 0");
    }
  }
};

FileServer::FileServer(const std::string& root, int port, AccessLog accessLog, ServeLimits limits)
    : state_(std::make_unique<State>()) {
  if (port < 0 || port > 65535)
    throw std::invalid_argument("port " + std::to_string(port) + " is out of range; pass 1-65535, or 0 for a free one");
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec))
    throw std::runtime_error("'" + root + "' is not a directory; pass the folder to serve");
  state_->shared.root = root;
  state_->shared.limits = limits;
  state_->shared.log = std::move(accessLog);
  state_->listener = Listen(port, &state_->port);
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error(std::string("cannot serve: ") + std::strerror(errno));
  state_->wakeRead = Fd(wake[0]);
  state_->wakeWrite = Fd(wake[1]);
  state_->shared.wake = wake[0];
  state_->acceptor = std::thread([s = state_.get()] { s->Accept(); });
}

FileServer::~FileServer() {
  // One byte that nobody reads: every poll of the server sees it, and its connections end.
  [[maybe_unused]] ssize_t n = ::write(state_->wakeWrite.get(), "x", 1);
  state_->acceptor.join();
  std::unique_lock<std::mutex> hold(state_->mutex);
  state_->ended.wait(hold, [&] { return state_->threads == 0; });
}

int FileServer::port() const { return state_->port; }

std::string FileServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + path;
}

int RunServe(const ServeCommand& command) {
  // Ctrl-C and SIGTERM are waited for here; the server's threads never see them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  FileServer::AccessLog log;
  if (command.accessLog) {
    auto lock = std::make_shared<std::mutex>();
    log = [lock](const std::string& line) {
      std::lock_guard<std::mutex> hold(*lock);
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    };
  }
  try {
    FileServer server(command.root, command.port, std::move(log));
    std::printf("serving %s on %s (Ctrl-C stops)\n", command.root.c_str(), server.Url().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&signals, &signal);
    std::printf("stopped\n");
    return kExitSuccess;
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "vestra serve: %s\n", e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vestra serve: %s\n", e.what());
    return kExitError;
  }
}

}  // namespace vestra::tools
