/*
 * Runs an httplib server on its own thread and answers GET requests from bodies in memory, a
 * generated pattern or files, with faults injected on demand. TestServer's members change or read
 * the shared State under its mutex. State::Handle, on the server's worker threads, records the
 * request, finds its Source, takes one use of a fault and sets the status and headers. The body
 * then goes out block by block through a content provider, where the faults that cut, delay or
 * alter it act. Stalled providers sleep on a condition variable until a release or the shutdown.
 */
#include "tests/support/TestServer.h"

#include "tests/support/TestCertificate.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace vestra::test {

namespace {

constexpr size_t kBlock = 256 * 1024;

// GeneratedByte repeats every 251 bytes: one table long enough for any block at any phase.
const std::vector<uint8_t>& PatternTable() {
  static const std::vector<uint8_t> table = [] {
    // A block may start at any phase from 0 to 250, so the table needs 250 bytes beyond a full
    // block; 251 covers that.
    std::vector<uint8_t> t(kBlock + 251);
    for (size_t i = 0; i < t.size(); ++i) t[i] = GeneratedByte(i);
    return t;
  }();
  return table;
}

// Where a body comes from: bytes in memory, the generated pattern, or a file.
struct Source {
  enum Kind { Memory, Generated, File } kind = Memory;
  // Shared, so a response in progress keeps its bytes even if the path is removed or served anew
  // meanwhile.
  std::shared_ptr<const std::string> bytes;
  uint64_t length = 0;
  std::filesystem::path file;

  // Appends body bytes [offset, offset + n) to out.
  bool Read(uint64_t offset, size_t n, std::string& out) const {
    switch (kind) {
      case Memory:
        out.append(*bytes, size_t(offset), n);
        return true;
      case Generated: {
        const auto& table = PatternTable();
        size_t phase = size_t(offset % 251);
        while (n > 0) {
          size_t take = std::min(n, kBlock);
          out.append(reinterpret_cast<const char*>(table.data() + phase), take);
          n -= take;
          // A full block is 262144 bytes, and 262144 % 251 is 100, so after a block from phase 0
          // the next one starts at phase 100.
          phase = (phase + take) % 251;
        }
        return true;
      }
      case File: {
        std::ifstream in(file, std::ios::binary);
        in.seekg(std::streamoff(offset));
        size_t at = out.size();
        out.resize(at + n);
        in.read(out.data() + at, std::streamsize(n));
        // A short read, for example of a file that shrank after its length was taken, counts as
        // failure and ends the response early.
        return size_t(in.gcount()) == n;
      }
    }
    return false;
  }
};

struct Range {
  uint64_t first, last;  // inclusive
};

// One range of "bytes=..." against a body of `length`; nullopt for no (usable) range,
// a range with first > last for one that cannot be satisfied.
std::optional<Range> ParseRange(const std::string& header, uint64_t length) {
  // Nullopt makes Handle send the whole body with 200, while Range{1, 0} makes it answer 416.
  if (header.rfind("bytes=", 0) != 0) return std::nullopt;
  std::string bounds = header.substr(6);
  if (bounds.find(',') != std::string::npos) return std::nullopt;
  size_t dash = bounds.find('-');
  if (dash == std::string::npos) return std::nullopt;
  std::string a = bounds.substr(0, dash), b = bounds.substr(dash + 1);
  try {
    if (a.empty()) {  // suffix: the last S bytes
      if (b.empty()) return std::nullopt;
      // For a body of 1000 bytes, "bytes=-200" gives 800 to 999. "bytes=-5000" is cut to the
      // body's length and gives 0 to 999. A suffix of zero bytes cannot be satisfied.
      uint64_t s = std::stoull(b);
      if (s == 0) return Range{1, 0};
      s = std::min(s, length);
      return Range{length - s, length - 1};
    }
    uint64_t first = std::stoull(a);
    // An open or too large end is cut to the last byte: with 1000 bytes, "bytes=900-" and
    // "bytes=900-5000" both give 900 to 999. "bytes=1000-" and "bytes=5-2" are reported as
    // unsatisfiable.
    uint64_t last = b.empty() ? length - 1 : std::min<uint64_t>(std::stoull(b), length - 1);
    if (first >= length || first > last) return Range{1, 0};
    return Range{first, last};
  } catch (const std::exception&) {
    // stoull throws on text without a number and on values too large for it; such a header is
    // treated as if no range had been asked.
    return std::nullopt;
  }
}

// Shuts down the connections accepted on `port` (sockets of this process whose local end is
// 127.0.0.1:port and that have a peer), so the server need not wait out their keep-alive.
void ShutDownConnections(int port) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    sockaddr_in local{}, peer{};
    socklen_t length = sizeof local;
    // Descriptors that are not sockets fail here and are skipped. A client socket in the same
    // process has the server's port as its peer and not as its local port, so it is left alone
    // too.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET) continue;
    if (ntohs(local.sin_port) != port || local.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) continue;
    length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;  // the listener
    ::shutdown(fd, SHUT_RDWR);
  }
}

}  // namespace

// Uses the same Source::Read as the server, so a test can compare any slice of a generated body
// with what it received.
std::string GeneratedBody(uint64_t offset, size_t length) {
  Source s;
  s.kind = Source::Generated;
  std::string out;
  out.reserve(length);
  s.Read(offset, length, out);
  return out;
}

// Everything the worker threads and the test's threads share. `lock` guards the members declared
// after it; Find and TakeFault take it themselves, so their caller must not hold it.
struct TestServer::State {
  explicit State(std::unique_ptr<httplib::Server> s) : owned(std::move(s)), server(*owned) {}
  // Declared before `server`, since members are initialized in this order and the reference is
  // made from `*owned`.
  std::unique_ptr<httplib::Server> owned;
  httplib::Server& server;
  bool tls = false;
  std::thread thread;
  int port = 0;

  mutable std::mutex lock;
  std::condition_variable stall_wake;
  bool stopping = false;
  // Counts the releases. A stalled response waits until the number differs from the one it noted:
  // a request that noted 3 ends when ReleaseStalls makes it 4, and a later request notes 4 and
  // stalls again.
  uint64_t stall_generation = 0;
  std::map<std::string, Source> sources;
  std::optional<std::filesystem::path> root;
  std::map<std::string, FaultPlan> faults;
  std::vector<SeenRequest> seen;
  std::map<std::string, uint64_t> sent;

  std::optional<Source> Find(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock);
    auto it = sources.find(path);
    // A registered body wins over a file of the same path. The Source is returned as a copy, so no
    // lock is needed while the body is sent.
    if (it != sources.end()) return it->second;
    if (!root) return std::nullopt;
    std::filesystem::path relative = std::filesystem::path(path).relative_path().lexically_normal();
    // Normalizing first resolves inner steps: "/a/../b" becomes "b", while "/../x" keeps its
    // leading ".." and is not found.
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    std::filesystem::path file = *root / relative;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    Source s;
    s.kind = Source::File;
    s.file = file;
    s.length = std::filesystem::file_size(file, ec);
    return s;
  }

  // Takes one use of the path's fault.
  FaultPlan TakeFault(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock);
    auto it = faults.find(path);
    if (it == faults.end()) return {};
    FaultPlan f = it->second;
    // A negative count is never used up. With `times` 2, the second request removes the entry but
    // still gets its fault from the copy `f`.
    if (it->second.times > 0 && --it->second.times == 0) faults.erase(it);
    return f;
  }

  void Handle(const httplib::Request& req, httplib::Response& res) {
    // We answer ranges ourselves (the library would slice every response, also a 200).
    std::string range = req.get_header_value("Range");
    const_cast<httplib::Request&>(req).ranges.clear();
    {
      // Recorded before the lookup, so requests that end in 404 show up in Requests too.
      std::lock_guard<std::mutex> hold(lock);
      SeenRequest s{req.path, range, {}};
      for (const auto& [k, v] : req.headers) s.headers.emplace_back(k, v);
      seen.push_back(std::move(s));
    }
    std::optional<Source> source = Find(req.path);
    if (!source) {
      res.status = 404;
      res.set_content("not found: " + req.path, "text/plain");
      return;
    }
    // Taken only for a path that is served: a 404 uses up no fault, and a Redirect fault needs a
    // served path as well.
    FaultPlan fault = TakeFault(req.path);
    if (fault.kind == Fault::Redirect) {
      res.status = 302;
      res.set_header("Location", fault.location);
      res.set_content("moved", "text/plain");
      return;
    }
    if (fault.kind == Fault::Status500 || fault.kind == Fault::Status503) {
      res.status = fault.kind == Fault::Status500 ? 500 : 503;
      res.set_content("failing on purpose", "text/plain");
      return;
    }
    uint64_t length = source->length;
    uint64_t first = 0, count = length;
    res.status = 200;
    // With IgnoreRange the header is not even parsed, so `first` stays 0 and `count` the full
    // length.
    if (!range.empty() && fault.kind != Fault::IgnoreRange) {
      if (auto r = ParseRange(range, length)) {
        if (r->first > r->last) {
          res.status = 416;
          res.set_header("Content-Range", "bytes */" + std::to_string(length));
          res.set_content("range not satisfiable", "text/plain");
          return;
        }
        res.status = 206;
        first = r->first;
        // Both ends are inclusive, so 900 to 999 is 100 bytes.
        count = r->last - r->first + 1;
        res.set_header("Content-Range", "bytes " + std::to_string(r->first) + "-" + std::to_string(r->last) +
                                            "/" + std::to_string(length));
      }
    }
    res.set_header("Accept-Ranges", "bytes");
    // How many body bytes go out before the fault ends the response (count: all of them).
    uint64_t limit = count;
    // For these two faults `at` counts from the start of this response and not of the body: with
    // "bytes=1000-" and `at` 50, body bytes 1000 to 1049 go out.
    if (fault.kind == Fault::DropMidBody || fault.kind == Fault::Stall) limit = std::min(count, fault.at);
    // With a count of 100, `at` 0 still holds back one byte and sends 99; an `at` of 200 sends
    // none.
    if (fault.kind == Fault::ShortBody) limit = count - std::min(count, std::max<uint64_t>(fault.at, 1));
    std::string path = req.path;
    // A stall ends with the first ReleaseStalls after the request came in. (Read when the stall
    // begins, a release that came while the first bytes were still going out would be missed.)
    uint64_t generation;
    {
      std::lock_guard<std::mutex> hold(lock);
      generation = stall_generation;
    }
    // httplib calls the provider repeatedly, `offset` being the response bytes already written.
    // `count` is announced as the length, so returning false before that point leaves the client
    // with an incomplete body. `this` is captured, so the State must outlive the server's threads.
    res.set_content_provider(
        size_t(count), "application/octet-stream",
        [this, source = std::move(*source), first, limit, fault, path, generation](size_t offset, size_t n,
                                                                                    httplib::DataSink& sink) {
          if (offset >= limit) {
            if (fault.kind == Fault::Stall) {
              std::unique_lock<std::mutex> hold(lock);
              stall_wake.wait(hold, [&] { return stopping || stall_generation != generation; });
            }
            return false;  // closes the connection before the announced end
          }
          // Cut to one block, which is also the most the pattern table can give from any phase,
          // and to the point where the fault ends the body.
          size_t take = size_t(std::min<uint64_t>({n, kBlock, limit - offset}));
          if (fault.kind == Fault::Trickle) {
            if (offset >= fault.at) {
              std::unique_lock<std::mutex> hold(lock);
              // Only the shutdown cuts this wait short; ReleaseStalls does not speed up a trickle.
              // With `at` 10, ten bytes go out at once and each later call waits 100 ms and sends
              // one.
              if (stall_wake.wait_for(hold, std::chrono::milliseconds(100), [&] { return stopping; })) return false;
              take = 1;
            } else {
              take = size_t(std::min<uint64_t>(take, fault.at - offset));
            }
          }
          // WrongBytes is kept out because it changes a byte, and the table is constant and shared
          // by all responses; it needs the private copy below.
          if (source.kind == Source::Generated && fault.kind != Fault::WrongBytes) {
            // Straight from the pattern table: the server stays cheap next to the client.
            const char* data = reinterpret_cast<const char*>(PatternTable().data() + (first + offset) % 251);
            if (!sink.write(data, take)) return false;
            std::lock_guard<std::mutex> hold(lock);
            sent[path] += take;
            return true;
          }
          std::string block;
          block.reserve(take);
          if (!source.Read(first + offset, take, block)) return false;
          // Here `at` is an offset in the whole body: with "bytes=1000-" and `at` 1500, byte 500
          // of the response is changed. A range that does not contain `at` arrives unaltered.
          if (fault.kind == Fault::WrongBytes && fault.at >= first + offset && fault.at < first + offset + take)
            block[size_t(fault.at - first - offset)] ^= char(0x5a);
          if (!sink.write(block.data(), block.size())) return false;
          // Taken after the write, so a slow client does not hold up other requests, and a failed
          // write is not counted.
          std::lock_guard<std::mutex> hold(lock);
          sent[path] += take;
          return true;
        });
  }
};

TestServer::TestServer() : state_(std::make_unique<State>(std::make_unique<httplib::Server>())) { Start(); }

TestServer::TestServer(const TestCertificate& certificate)
    : state_(std::make_unique<State>(std::make_unique<httplib::SSLServer>(certificate.certificateFile.c_str(),
                                                                          certificate.keyFile.c_str()))) {
  // Checked before Start, so that an unusable certificate or key is reported before any thread
  // exists.
  if (!state_->server.is_valid()) throw std::runtime_error("TestServer: the certificate or key cannot be used");
  state_->tls = true;
  Start();
}

void TestServer::Start() {
  State& s = *state_;
  s.server.set_write_timeout(60, 0);
  s.server.set_read_timeout(60, 0);
  s.server.set_keep_alive_max_count(1000);
  s.server.set_tcp_nodelay(true);
  // A thread per connection: clients keep connections alive, and a pool smaller than the
  // connections open at once would leave the extra ones waiting for a keep-alive to expire.
  s.server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // The handler refers to the State directly. It lives on the heap behind `state_`, and the
  // destructor joins the server thread before it is freed.
  s.server.Get(R"(/.*)", [&s](const httplib::Request& req, httplib::Response& res) { s.Handle(req, res); });
  // Binding before the thread starts makes the port known, and a failure to bind an exception, in
  // the constructor's own thread.
  s.port = s.server.bind_to_any_port("127.0.0.1");
  if (s.port <= 0) throw std::runtime_error("TestServer: cannot bind 127.0.0.1");
  // The constructor returns only after the server reports that it is running, so a test can send
  // requests at once.
  s.thread = std::thread([&s] { s.server.listen_after_bind(); });
  while (!s.server.is_running()) std::this_thread::yield();
}

TestServer::~TestServer() {
  {
    // Setting the flag under the lock keeps a provider that has just tested it, but is not yet
    // waiting, from missing the notification.
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->stopping = true;
  }
  state_->stall_wake.notify_all();
  // The stalls are woken first, then the server is told to stop, then open connections are shut
  // down so that their workers leave blocking reads. Only after that can the join finish without
  // waiting for idle clients.
  state_->server.stop();
  ShutDownConnections(state_->port);
  state_->thread.join();
}

int TestServer::port() const { return state_->port; }

std::string TestServer::Url(std::string_view path) const {
  return (state_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(state_->port) +
         std::string(path);
}

void TestServer::Serve(std::string path, std::string body) {
  Source s;
  s.kind = Source::Memory;
  s.length = body.size();
  s.bytes = std::make_shared<const std::string>(std::move(body));
  std::lock_guard<std::mutex> hold(state_->lock);
  // Serving a path again replaces its earlier body, while its fault, its recorded requests and its
  // byte count stay.
  state_->sources[std::move(path)] = std::move(s);
}

void TestServer::ServeGenerated(std::string path, uint64_t length) {
  Source s;
  s.kind = Source::Generated;
  s.length = length;
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->sources[std::move(path)] = std::move(s);
}

void TestServer::ServeDirectory(std::filesystem::path root) {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->root = std::move(root);
}

void TestServer::Remove(const std::string& path) {
  std::lock_guard<std::mutex> hold(state_->lock);
  // Drops only a registered body; a file of that path below the served directory is found from
  // then on.
  state_->sources.erase(path);
}

void TestServer::SetFault(const std::string& path, FaultPlan fault) {
  std::lock_guard<std::mutex> hold(state_->lock);
  // Either form clears the path's fault. A count of 0 must not be stored, because TakeFault would
  // treat it as unlimited.
  if (fault.kind == Fault::None || fault.times == 0)
    state_->faults.erase(path);
  else
    state_->faults[path] = fault;
}

void TestServer::ClearFaults() {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->faults.clear();
}

void TestServer::ReleaseStalls() {
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    ++state_->stall_generation;
  }
  // Wakes all waiting providers; each compares the generation it noted and ends its response.
  state_->stall_wake.notify_all();
}

std::vector<SeenRequest> TestServer::Requests() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  // Returns a copy, since worker threads may add entries as soon as the lock is released.
  return state_->seen;
}

std::vector<SeenRequest> TestServer::Requests(const std::string& path) const {
  std::vector<SeenRequest> out;
  std::lock_guard<std::mutex> hold(state_->lock);
  for (const auto& r : state_->seen)
    if (r.path == path) out.push_back(r);
  return out;
}

size_t TestServer::RequestCount(const std::string& path) const { return Requests(path).size(); }

uint64_t TestServer::BytesSent(const std::string& path) const {
  std::lock_guard<std::mutex> hold(state_->lock);
  auto it = state_->sent.find(path);
  // A path without any body bytes written gives 0. The short texts of error and redirect answers
  // do not pass through the provider and are not counted.
  return it == state_->sent.end() ? 0 : it->second;
}

}  // namespace vestra::test
