// `vestra serve`: a resource server for the player. Serves the files below one directory on
// 127.0.0.1 over HTTP/1.1, GET and HEAD only, every file as application/octet-stream.
//
// Byte ranges are answered as the shipped nginx site answers them (max_ranges 1): one range gets
// 206 with Content-Range ("Range: bytes=N-" resumes a download), more than one the whole file
// (200), however they overlap; ranges past the end are dropped, and when none is left the answer
// is 416. A file is streamed from disk, never held in memory.
//
// Paths: percent-decoded, then ".." and "." resolved; a path that would climb out of the
// directory, names a hidden file or folder (a name starting with "."), passes through a
// symbolic link below the directory, or names no regular file gets 404; a NUL byte or a broken
// percent sign gets 400. The directory itself may be reached through a link.
//
// Connections: each is served on a thread of its own, so one slow client holds up nobody else.
// A request's line and headers must arrive within the header timeout (from the connection, or
// from its first byte on a kept-alive one); a request body (read and dropped: nothing here takes
// one) within the body timeout; an answer is dropped when the client takes nothing of it for the
// send timeout. Past the connection limit a new connection gets 503 and is closed.
//
// The port is this server's alone: a port another server listens on is refused (no port
// sharing), as is one outside 0-65535. Each request can be logged as one line once its answer
// has gone out (or was given up):
//   GET /hot/DLC/Linux/res bytes=1024- 206 2096128
// (method, path, the Range header or "-", status, body bytes sent); a connection turned away at
// the limit is "- - - 503 0", a head too malformed or too long to read "- - - 400 0" (414, 431).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vestra::tools {

// What one FileServer allows its clients; the defaults are those of `vestra serve`.
struct ServeLimits {
  int maxConnections = 256;                                   // open at once; more get 503
  std::chrono::milliseconds headerTimeout{10'000};            // a request's line and headers
  std::chrono::milliseconds bodyTimeout{10'000};              // a request's body
  std::chrono::milliseconds sendTimeout{30'000};              // an answer the client takes nothing of
  std::chrono::milliseconds keepAliveTimeout{5'000};          // between two requests of a connection
};

// A file server on threads of its own, listening once constructed, stopped when destroyed
// (open connections are closed, transfers under way end).
class FileServer {
 public:
  using AccessLog = std::function<void(const std::string& line)>;
  // port 0: a free port. Throws std::invalid_argument for a port outside 0-65535 and
  // std::runtime_error when the directory is missing or the port cannot be bound (the message
  // says why: in use, or reserved). accessLog, when set, gets one line per request, on the
  // server's threads.
  explicit FileServer(const std::string& root, int port = 0, AccessLog accessLog = {}, ServeLimits limits = {});
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path = "/") const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct ServeCommand {
  std::string root;
  int port = 0;
  bool accessLog = true;  // -q turns it off
};

// Serves until the process is stopped (Ctrl-C, then 0); 2 for a port out of range, 1 when the
// folder is missing or the port cannot be used.
int RunServe(const ServeCommand& command);

}  // namespace vestra::tools
