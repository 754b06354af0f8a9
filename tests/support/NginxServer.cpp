#include "tests/support/NginxServer.h"

#include "tests/support/Process.h"
#include "tests/support/Ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"

extern char** environ;

namespace vestra::test {

namespace {

const char* const kNginx = "/usr/sbin/nginx";
const char* const kIp = "/usr/sbin/ip";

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

// The shipped site configuration with its two settings filled in, as an operator's envsubst would.
std::string Site(const std::filesystem::path& root, const std::string& address, int port, const std::string& tlsLines) {
  std::string site = ReadFile(std::filesystem::path(VESTRA_DEPLOY_DIR) / "nginx/vestra.conf.template");
  if (site.empty()) throw std::runtime_error("cannot read " + std::string(VESTRA_DEPLOY_DIR) + "/nginx/vestra.conf.template");
  auto fill = [&](const std::string& name, const std::string& value) {
    const std::string placeholder = "${" + name + "}";
    for (size_t at = site.find(placeholder); at != std::string::npos; at = site.find(placeholder, at + value.size()))
      site.replace(at, placeholder.size(), value);
  };
  // An https site: the listen line and the certificate lines after it, as docs/deploy.md tells
  // an operator.
  const std::string listen = "listen ${VESTRA_LISTEN};";
  if (!tlsLines.empty() && site.find(listen) != std::string::npos)
    site.replace(site.find(listen), listen.size(),
                 "listen " + address + ":" + std::to_string(port) + " ssl http2;\n    " + tlsLines + ";");
  fill("VESTRA_LISTEN", address + ":" + std::to_string(port));
  fill("VESTRA_ROOT", root.string());
  // Only the comments may still name a setting.
  std::string code;
  for (size_t start = 0; start < site.size();) {
    size_t end = site.find('\n', start);
    std::string line = site.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.find('#') != std::string::npos) line.erase(line.find('#'));
    code += line + "\n";
    start = end == std::string::npos ? site.size() : end + 1;
  }
  if (code.find("${") != std::string::npos) throw std::runtime_error("vestra.conf.template has a setting the fixture does not fill");
  return site;
}

// The process settings of the fixture (its own pid file, logs and temporary paths); the http
// block includes the shipped site.
std::string Config(const std::filesystem::path& work, bool accessLog) {
  const std::string w = work.string();
  std::string conf;
  conf += "daemon off;\n";
  conf += "worker_processes 2;\n";
  // Started as root, the workers run as the unprivileged user a default installation gives
  // them, so a tree they cannot read is refused here as it is on a server.
  if (::geteuid() == 0) conf += "user nobody nogroup;\n";
  conf += "pid " + w + "/nginx.pid;\n";
  conf += "error_log " + w + "/error.log warn;\n";
  conf += "events { worker_connections 512; }\n";
  conf += "http {\n";
  if (accessLog) {
    conf += "  log_format vestra_test '$connection $status $body_bytes_sent \"$request\" \"$http_range\"';\n";
    conf += "  access_log " + w + "/access.log vestra_test;\n";
  } else {
    conf += "  access_log off;\n";
  }
  conf += "  client_body_temp_path " + w + "/body;\n";
  conf += "  proxy_temp_path " + w + "/proxy;\n";
  conf += "  fastcgi_temp_path " + w + "/fastcgi;\n";
  conf += "  uwsgi_temp_path " + w + "/uwsgi;\n";
  conf += "  scgi_temp_path " + w + "/scgi;\n";
  conf += "  include " + w + "/vestra.conf;\n";
  conf += "}\n";
  return conf;
}

}  // namespace

bool NginxServer::Available() { return ::access(kNginx, X_OK) == 0; }

namespace {

// The workers (another user when started as root) must pass through the folders above the root,
// such as the test's private temporary folder; the served tree itself is left as the test made it.
void LetWorkersReach(const std::filesystem::path& root) {
  if (::geteuid() != 0) return;
  for (std::filesystem::path dir = root; !dir.empty(); dir = dir.parent_path()) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !(st.st_mode & S_IXOTH))
      ::chmod(dir.c_str(), (st.st_mode & 07777) | S_IXOTH);
    if (dir == dir.root_path()) break;
  }
}

}  // namespace

NginxServer::NginxServer(std::filesystem::path root, const Options& options)
    : root_(std::filesystem::absolute(std::move(root))),
      work_(std::make_unique<TempDir>()),
      accessLog_(options.accessLog),
      netns_(options.netns),
      address_(options.address) {
  if (options.tls) {
    // The workers read the key as the unprivileged user: copies of their own in the work directory.
    std::filesystem::copy_file(options.tls->certificateFile, work_->path() / "server.pem");
    std::filesystem::copy_file(options.tls->keyFile, work_->path() / "server.key");
    tlsLines_ = "ssl_certificate " + (work_->path() / "server.pem").string() + ";\n    ssl_certificate_key " +
                (work_->path() / "server.key").string();
  }
  if (!Available()) throw std::runtime_error("nginx is not installed (" + std::string(kNginx) + "); run ./run setup");
  LetWorkersReach(root_);
  // The port is free when picked; another process may take it before nginx binds, so retry.
  for (int attempt = 0; attempt < 5; ++attempt) {
    int port = UnusedLoopbackPort();
    if (port > 0 && Launch(port)) {
      port_ = port;
      return;
    }
  }
  throw std::runtime_error("nginx did not start; its error log says:\n" + ErrorLog());
}

NginxServer::~NginxServer() { Terminate(); }

std::string NginxServer::Url(std::string_view path) const {
  return (tlsLines_.empty() ? "http://" : "https://") + address_ + ":" + std::to_string(port_) + std::string(path);
}

std::string NginxServer::ErrorLog() const { return ReadFile(work_->path() / "error.log"); }

std::string NginxServer::AccessLog() const { return accessLog_ ? ReadFile(work_->path() / "access.log") : std::string(); }

bool NginxServer::Launch(int port) {
  const std::filesystem::path conf = work_->path() / "nginx.conf";
  WriteFile(work_->path() / "vestra.conf", Site(root_, address_, port, tlsLines_));
  WriteFile(conf, Config(work_->path(), accessLog_));
  std::string c = conf.string(), p = work_->path().string() + "/", e = (work_->path() / "error.log").string();
  std::vector<char*> argv = {const_cast<char*>(kNginx), const_cast<char*>("-c"), c.data(), const_cast<char*>("-p"),
                             p.data(), const_cast<char*>("-e"), e.data(), nullptr};
  // In a namespace: `ip netns exec` enters it and runs nginx in its own place (the same process).
  std::string ns = netns_;
  if (!netns_.empty())
    argv.insert(argv.begin(), {const_cast<char*>(kIp), const_cast<char*>("netns"), const_cast<char*>("exec"), ns.data()});
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  pid_ = pid;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {  // exited: most likely the port was taken
      pid_ = -1;
      return false;
    }
    // nginx writes its pid file once it listens; from another namespace that is all there is to see.
    if (netns_.empty() ? Accepts(port) : !ReadFile(work_->path() / "nginx.pid").empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Terminate();
  return false;
}

void NginxServer::Terminate() {
  StopChild(pid_, std::chrono::milliseconds(5000));
  pid_ = -1;
}

}  // namespace vestra::test
