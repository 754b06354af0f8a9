#include "tools/Serve.h"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace vestra::tools {

struct FileServer::State {
  httplib::Server server;
  std::thread thread;
  int port = 0;
};

FileServer::FileServer(const std::string& root, int port) : state_(std::make_unique<State>()) {
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec))
    throw std::runtime_error("'" + root + "' is not a directory; pass the folder to serve");
  // The mount point answers files below root only: httplib refuses paths with ".." segments
  // that leave it. Range requests are answered with 206 and Content-Range.
  if (!state_->server.set_mount_point("/", root))
    throw std::runtime_error("cannot serve '" + root + "'");
  // A short keep-alive: stopping waits for the connections that are still open.
  state_->server.set_keep_alive_timeout(1);
  state_->server.Post(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 405; });
  state_->server.Put(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 405; });
  state_->server.Delete(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 405; });
  if (port == 0) {
    state_->port = state_->server.bind_to_any_port("127.0.0.1");
    if (state_->port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
  } else {
    if (!state_->server.bind_to_port("127.0.0.1", port))
      throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) +
                               " (in use? pass another --port, or 0 for a free one)");
    state_->port = port;
  }
  state_->thread = std::thread([s = state_.get()] { s->server.listen_after_bind(); });
}

FileServer::~FileServer() {
  // Stopping must come before the join, which otherwise waits for a loop that does not end.
  state_->server.stop();
  if (state_->thread.joinable()) state_->thread.join();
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
  try {
    FileServer server(command.root, command.port);
    std::printf("serving %s on %s (Ctrl-C stops)\n", command.root.c_str(), server.Url().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&signals, &signal);
    std::printf("stopped\n");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vestra serve: %s\n", e.what());
    return 1;
  }
}

}  // namespace vestra::tools
