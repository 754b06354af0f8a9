// A Node.js peer started for one test or benchmark: `node tests/node/<script> [args...]`.
//
//   NodeServer server("server.js");          // starts it and waits for its {"port":N} line
//   std::string url = server.SocketUrl(3);   // ws://127.0.0.1:N/socket.io/?EIO=3&transport=websocket
//   NodeServer job("bench_client.js", {url}, NodeServer::NoPort);  // a script that talks in lines
//   job.WriteLine("1000");
//   std::string result = job.ReadLine(60s);
//
// The script listens on 127.0.0.1, port 0, and prints {"port":N} as its first line. It ends when
// its standard input closes: the destructor closes it, waits, and kills the process only when
// it did not end within two seconds. The scripts' npm packages come from `./run setup`.
// Header-only so that tests and benchmarks share it without another library.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vestra::test {

#ifndef VESTRA_NODE_DIR
#error "VESTRA_NODE_DIR must name tests/node (set by the build)"
#endif

class NodeServer {
 public:
  enum PortLine { WaitForPort, NoPort };

  explicit NodeServer(const std::string& script, std::vector<std::string> args = {}, PortLine portLine = WaitForPort) {
    std::string path = std::string(VESTRA_NODE_DIR) + "/" + script;
    if (access((std::string(VESTRA_NODE_DIR) + "/node_modules").c_str(), F_OK) != 0)
      throw std::runtime_error("tests/node/node_modules is missing: run ./run setup to install the npm packages");
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> argv{"node", path};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    int rc = posix_spawnp(&pid_, "node", &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    if (rc != 0) {
      Cleanup();
      throw std::runtime_error("cannot start node (is Node.js installed? ./run setup installs it): " +
                               std::string(strerror(rc)));
    }
    if (portLine == NoPort) return;
    std::string line = ReadLine(std::chrono::seconds(20));
    auto at = line.find("\"port\":");
    if (at == std::string::npos) {
      Stop();
      throw std::runtime_error("node " + script + " did not report its port (got \"" + line + "\")");
    }
    port_ = std::stoi(line.substr(at + 7));
  }

  ~NodeServer() { Stop(); }
  NodeServer(const NodeServer&) = delete;
  NodeServer& operator=(const NodeServer&) = delete;

  int port() const { return port_; }
  std::string SocketUrl(int protocol = 3) const {
    return "ws://127.0.0.1:" + std::to_string(port_) + "/socket.io/?EIO=" + std::to_string(protocol) +
           "&transport=websocket";
  }

  // Writes one line to the script's standard input.
  void WriteLine(const std::string& line) {
    std::string text = line + "\n";
    if (stdin_ >= 0 && write(stdin_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      throw std::runtime_error("cannot write to the node process");
  }

  // The next line the script prints (after the port line), or "" after the timeout.
  std::string ReadLine(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || stdout_ < 0) return {};
      pollfd fd{stdout_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      ssize_t n = read(stdout_, chunk, sizeof chunk);
      if (n <= 0) {
        close(stdout_);
        stdout_ = -1;
        return {};
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  void Stop() {
    if (pid_ <= 0) return Cleanup();
    if (stdin_ >= 0) {
      close(stdin_);
      stdin_ = -1;
    }
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return Cleanup();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    Cleanup();
  }

 private:
  void Cleanup() {
    if (stdin_ >= 0) close(stdin_);
    if (stdout_ >= 0) close(stdout_);
    stdin_ = stdout_ = -1;
  }

  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
  int port_ = 0;
  std::string buffer_;
};

}  // namespace vestra::test
