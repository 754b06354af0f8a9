/*
 * Runs varnishd as a child process on a loopback port in front of a given origin. The constructor
 * writes the filled-in configuration to a temporary directory, then tries up to five ports. Launch
 * reports success only once the port accepts a connection, and leaves no child behind when it
 * fails. That directory also holds the log that Output reads and the instance directory through
 * which Counter finds the running server. pid_ is -1 while no child is held.
 */
#include "tests/support/VarnishServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/Ports.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace vestra::test {

namespace {

const char* const kVarnishd = "/usr/sbin/varnishd";
const char* const kVarnishstat = "/usr/bin/varnishstat";

// Tests for a listener with a bare TCP connect; no HTTP request is sent.
bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(uint16_t(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}

// The shipped edge configuration with the origin filled in.
std::string Vcl(const std::string& host, int port) {
  const std::string path = std::string(VESTRA_DEPLOY_DIR) + "/varnish/vestra.vcl.template";
  std::string vcl = ReadFile(path);
  if (vcl.empty()) throw std::runtime_error("cannot read " + path);
  auto fill = [&](const std::string& name, const std::string& value) {
    const std::string placeholder = "${" + name + "}";
    // The search resumes behind the inserted value, so a value that contained its own placeholder
    // would not be expanded again. With port 8080 it moves on by 4 characters.
    for (size_t at = vcl.find(placeholder); at != std::string::npos; at = vcl.find(placeholder, at + value.size()))
      vcl.replace(at, placeholder.size(), value);
  };
  fill("VESTRA_ORIGIN_HOST", host);
  fill("VESTRA_ORIGIN_PORT", std::to_string(port));
  return vcl;
}

}  // namespace

// varnishstat is required too, because Counter depends on it.
bool VarnishServer::Available() { return ::access(kVarnishd, X_OK) == 0 && ::access(kVarnishstat, X_OK) == 0; }

VarnishServer::VarnishServer(const std::string& originHost, int originPort)
    : work_(std::make_unique<TempDir>()), originHost_(originHost), originPort_(originPort) {
  if (!Available()) throw std::runtime_error("varnish is not installed (" + std::string(kVarnishd) + "); run ./run setup");
  // Run as root, varnishd's workers are an unprivileged user that must reach the working directory.
  ::chmod(work_->path().c_str(), 0755);
  WriteFile(work_->path() / "vestra.vcl", Vcl(originHost_, originPort_));
  // The port is free only when it is picked; another process can take it before varnishd binds it,
  // so each attempt picks a new one. A bad configuration fails all five times and ends in the
  // throw below.
  for (int attempt = 0; attempt < 5; ++attempt) {
    int port = UnusedLoopbackPort();
    if (port > 0 && Launch(port)) {
      port_ = port;
      return;
    }
  }
  throw std::runtime_error("varnishd did not start; it said:\n" + Output());
}

VarnishServer::~VarnishServer() { Terminate(); }

std::string VarnishServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string VarnishServer::Output() const { return ReadFile(work_->path() / "varnishd.log"); }

int64_t VarnishServer::Counter(const std::string& name) const {
  int status = -1;
  const std::string out = Shell(std::string(kVarnishstat) + " -n " + Quote((work_->path() / "n").string()) +
                                    " -1 -f " + Quote(name) + " 2>/dev/null",
                                &status);
  if (status != 0) return -1;
  // "MAIN.cache_hit   12   0.00 Cache hits"
  size_t at = out.find(name);
  if (at == std::string::npos) return -1;
  at += name.size();
  while (at < out.size() && out[at] == ' ') ++at;
  // With no digit after the name, end stays equal to at and the result is -1; std::stoll would
  // throw on an empty string.
  size_t end = at;
  while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
  return end > at ? std::stoll(out.substr(at, end - at)) : -1;
}

bool VarnishServer::Launch(int port) {
  const std::string n = (work_->path() / "n").string(), f = (work_->path() / "vestra.vcl").string();
  const std::string listen = "127.0.0.1:" + std::to_string(port);
  // -F keeps varnishd in the foreground, so the spawned pid is the server itself and can be waited
  // for and stopped. Counter passes the same -n directory.
  std::vector<std::string> args = {kVarnishd, "-F", "-n", n, "-a", listen, "-f", f, "-s", "malloc,128m",
                                   // a small edge: one pool of a few threads, enough for the tests' players
                                   "-p", "thread_pools=1", "-p", "thread_pool_min=20", "-p", "thread_pool_max=200",
                                   // no management port: the tests read the counters with varnishstat
                                   "-T", "none"};
  // These pointers refer into the strings of args, which must stay unchanged until the spawn. The
  // list has to end with a null pointer.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = (work_->path() / "varnishd.log").string();
  // Appending keeps the messages of earlier attempts for the constructor's error. The order
  // matters: descriptor 2 is copied from 1 after 1 has become the log.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, kVarnishd, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  pid_ = pid;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    // WNOHANG returns at once while the child runs. This comes before the connect, which succeeds
    // for whichever process holds the port. An exited child is reaped here, so pid_ is cleared.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {  // exited: a bad configuration, or the port was taken
      pid_ = -1;
      return false;
    }
    if (Accepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Still running after 30 seconds without accepting. It must be stopped here, since the
  // destructor does not run when the constructor throws.
  Terminate();
  return false;
}

void VarnishServer::Terminate() {
  StopChild(pid_, std::chrono::milliseconds(10000));
  // The system may reuse the number, so a later call must not find it.
  pid_ = -1;
}

}  // namespace vestra::test
