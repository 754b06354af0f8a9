// `vestra serve`: a resource server for the player. Serves the files below one directory on
// 127.0.0.1 over HTTP, with byte ranges ("Range: bytes=N-" resumes a download). Paths that would
// climb out of the directory are refused (404); only GET and HEAD are answered.
//
// The port is this server's alone: a port another server listens on is refused (no port
// sharing), as is one outside 0-65535. Each answered request can be logged as one line:
//   GET /hot/DLC/Linux/res bytes=1024- 206 2096128
// (method, path, the Range header or "-", status, body bytes sent).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vestra::tools {

// A file server on a thread of its own, listening once constructed, stopped when destroyed.
class FileServer {
 public:
  using AccessLog = std::function<void(const std::string& line)>;
  // port 0: a free port. Throws std::invalid_argument for a port outside 0-65535 and
  // std::runtime_error when the directory is missing or the port cannot be bound (the message
  // says why: in use, or reserved). accessLog, when set, gets one line per request, on the
  // server's threads.
  explicit FileServer(const std::string& root, int port = 0, AccessLog accessLog = {});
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
