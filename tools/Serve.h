// `vestra serve`: a resource server for the player. Serves the files below one directory on
// 127.0.0.1 over HTTP, with byte ranges ("Range: bytes=N-" resumes a download). Paths that would
// climb out of the directory are refused (404); only GET and HEAD are answered.
#pragma once

#include <memory>
#include <string>

namespace vestra::tools {

// A file server on a thread of its own, listening once constructed, stopped when destroyed.
class FileServer {
 public:
  // port 0: a free port. Throws std::runtime_error when the directory is missing or the port
  // cannot be bound.
  explicit FileServer(const std::string& root, int port = 0);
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
};

// Serves until the process is stopped (Ctrl-C); returns the exit code on failure.
int RunServe(const ServeCommand& command);

}  // namespace vestra::tools
