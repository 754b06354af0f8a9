// An HTTP server on 127.0.0.1 for tests, on a free port, that serves bodies and byte ranges and
// fails on purpose.
//
//   vestra::test::TestServer server;                      // listening once constructed
//   server.Serve("/hot/DLC/Android/ver", bytes);          // a body held in memory
//   server.ServeGenerated("/big", 1ull << 30);            // 1 GiB made on the fly
//   server.ServeDirectory(dir.path());                    // any other path: a file below dir
//   server.SetFault("/big", {vestra::test::Fault::DropMidBody, 4096});
//   request(server.Url("/big"));
//   EXPECT_EQ(server.Requests("/big").back().range, "bytes=1024-");
//
// Ranges: "Range: bytes=N-", "bytes=N-M" and "bytes=-S" get 206 with Content-Range; a start at or
// past the end gets 416. Several ranges in one header are answered with the whole body (200).
// A path that is not served gets 404.
//
// Faults apply to one path; `times` limits how many requests they hit (then the path serves
// normally again), -1 for every request:
//
//   Status500    500 "Internal Server Error" with a short text body
//   Status503    503 "Service Unavailable" with a short text body (an overloaded CDN edge)
//   IgnoreRange  200 and the whole body, even when a range was asked
//   DropMidBody  announces the full length, sends `at` body bytes, closes the connection
//   ShortBody    announces the full length, sends all but the last `at` bytes (at least 1), closes
//   WrongBytes   the right length, but the body byte at offset `at` is changed
//   Stall        sends `at` body bytes, then nothing until a ReleaseStalls() called after the
//                request came in, or until the server stops
//   Trickle      sends `at` body bytes, then one byte every 100 ms (10 bytes per second) until
//                the body ends, the client goes away or the server stops
//   Redirect     302 "Found" to `location` (a path of this server, or a URL); a location of
//                the path itself makes a redirect loop
//
// A connection reset (TCP RST) is ResettingServer's job (ResettingServer.h); a certificate for an
// https server comes from TestCertificate.h.
// Every member may be called from any thread while the server runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vestra::test {

// The generated body: byte i is GeneratedByte(i) (a pattern of period 251, so a shifted or
// misplaced block is detected).
inline uint8_t GeneratedByte(uint64_t offset) { return uint8_t(offset % 251); }
std::string GeneratedBody(uint64_t offset, size_t length);

enum class Fault { None, Status500, Status503, IgnoreRange, DropMidBody, ShortBody, WrongBytes, Stall, Trickle, Redirect };

struct FaultPlan {
  Fault kind = Fault::None;
  uint64_t at = 0;  // byte offset or count, see the table above
  int times = -1;   // requests it applies to; -1 for all
  std::string location = {};  // Redirect: the Location header
};

struct SeenRequest {
  std::string path;
  std::string range;  // the Range header as sent, empty when none
  std::vector<std::pair<std::string, std::string>> headers;
};

struct TestCertificate;

class TestServer {
 public:
  TestServer();
  // An https server presenting this certificate; Url gives "https://127.0.0.1:<port>...".
  explicit TestServer(const TestCertificate& certificate);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>" + path (https for a TLS server); path starts with "/".
  std::string Url(std::string_view path) const;

  void Serve(std::string path, std::string body);
  void ServeGenerated(std::string path, uint64_t length);
  // Paths served by nothing else map to files below root ("/a/b" → root/a/b); paths that
  // climb out of root get 404.
  void ServeDirectory(std::filesystem::path root);
  void Remove(const std::string& path);

  void SetFault(const std::string& path, FaultPlan fault);
  void ClearFaults();
  // Lets every stalled response end (its connection is closed).
  void ReleaseStalls();

  // Requests received so far, in arrival order; with a path, only those of that path.
  std::vector<SeenRequest> Requests() const;
  std::vector<SeenRequest> Requests(const std::string& path) const;
  size_t RequestCount(const std::string& path) const;
  // Body bytes written for a path so far (what the server got out before any fault).
  uint64_t BytesSent(const std::string& path) const;

 private:
  void Start();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vestra::test
