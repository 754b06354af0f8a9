#include "vestra/tools/Serve.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "vestra/tools/ExitCodes.h"

namespace vestra::tools {

namespace {

// Why 127.0.0.1:port cannot be bound, for the message; "" when a bind works now.
std::string BindProblem(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::strerror(errno);
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string problem;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
    if (errno == EADDRINUSE)
      problem = "port " + std::to_string(port) +
                " is already in use (another server listens there); stop it, or pass another --port (0 picks a free one)";
    else if (errno == EACCES)
      problem = "port " + std::to_string(port) + " needs privileges; pass a port above 1023 (or 0 for a free one)";
    else
      problem = std::strerror(errno);
  }
  ::close(fd);
  return problem;
}

// No SO_REUSEPORT: two servers must never share a port and answer in turns.
void ExclusiveSocketOptions(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace

struct FileServer::State {
  httplib::Server server;
  std::thread thread;
  std::atomic<bool> ended{false};
  int port = 0;
};

FileServer::FileServer(const std::string& root, int port, AccessLog accessLog) : state_(std::make_unique<State>()) {
  if (port < 0 || port > 65535)
    throw std::invalid_argument("port " + std::to_string(port) + " is out of range; pass 1-65535, or 0 for a free one");
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec))
    throw std::runtime_error("'" + root + "' is not a directory; pass the folder to serve");
  // The mount point answers files below root only: httplib refuses paths with ".." segments
  // that leave it. Range requests are answered with 206 and Content-Range.
  if (!state_->server.set_mount_point("/", root))
    throw std::runtime_error("cannot serve '" + root + "'");
  // A short keep-alive: stopping waits for the connections that are still open.
  state_->server.set_keep_alive_timeout(1);
  state_->server.set_socket_options(ExclusiveSocketOptions);
  if (accessLog) {
    state_->server.set_logger([log = std::move(accessLog)](const httplib::Request& req, const httplib::Response& res) {
      std::string range = req.get_header_value("Range");
      std::string bytes = res.get_header_value("Content-Length");
      if (bytes.empty() || req.method == "HEAD") bytes = req.method == "HEAD" ? "0" : std::to_string(res.body.size());
      log(req.method + " " + req.path + " " + (range.empty() ? "-" : range) + " " + std::to_string(res.status) + " " +
          bytes);
    });
  }
  state_->server.Post(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 405; });
  state_->server.Put(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 405; });
  state_->server.Delete(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 405; });
  if (port == 0) {
    state_->port = state_->server.bind_to_any_port("127.0.0.1");
    if (state_->port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
  } else {
    if (!state_->server.bind_to_port("127.0.0.1", port)) {
      std::string why = BindProblem(port);
      throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                               (why.empty() ? "the bind failed; pass another --port, or 0 for a free one" : why));
    }
    state_->port = port;
  }
  state_->thread = std::thread([s = state_.get()] {
    s->server.listen_after_bind();
    s->ended = true;
  });
  // Until the loop runs, a stop would be missed and the destructor would wait for ever.
  while (!state_->server.is_running() && !state_->ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FileServer::~FileServer() {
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
