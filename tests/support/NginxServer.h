// nginx from the system, serving a directory on 127.0.0.1 with the shipped site configuration
// (deploy/nginx/vestra.conf.template: byte ranges, binary types, long caching for content asked
// for by hash, revalidation for "ver" and "ver.sig"), for tests and benchmarks.
//
//   vestra::test::TempDir files;
//   files.Write("Android/ui.bundle", bytes);
//   vestra::test::NginxServer nginx(files.path());      // running once constructed
//   fetch(nginx.Url("/Android/ui.bundle"));
//
// The fixture fills in the template's port and root as an operator's envsubst would, writes it
// with an nginx.conf that includes it into a temporary directory of its own (pid file, error
// log, temporary paths all there), starts `nginx -c <conf> -p <dir>` with `daemon off` on a free
// port as a child process, waits until it accepts connections, and stops it (SIGTERM, then
// waits for it) when it goes away. Run as root, the workers run as "nobody" (group "nogroup"),
// as a server's workers run as an unprivileged user: the fixture lets them through the folders
// above the root (search permission for others), and the served tree must be readable by others
// (files 0644, folders 0755 under the usual umask; a private 0700 folder gets 403). A server that
// does not come up throws std::runtime_error with the end of its error log.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vestra::test {

class TempDir;
struct TestCertificate;

class NginxServer {
 public:
  struct Options {
    // Every request is a line of AccessLog(): "<connection number> <status> <bytes sent>
    // \"<request line>\" \"<Range header>\"" (the request line with its query and protocol,
    // "GET /x?v=1 HTTP/2.0"; "-" for no range).
    bool accessLog = false;
    // An https server with this certificate, over HTTP/2 where the client offers it (ALPN), as
    // docs/deploy.md shows: "listen ... ssl http2" and the certificate lines in the site's server.
    const TestCertificate* tls = nullptr;
    // Run in this network namespace (MobileLink.h), listening on `address` there.
    std::string netns;
    std::string address = "127.0.0.1";
  };
  explicit NginxServer(std::filesystem::path root) : NginxServer(std::move(root), Options{}) {}
  NginxServer(std::filesystem::path root, const Options& options);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  int port() const { return port_; }
  // "http://<address>:<port>" + path (https with Options::tls); path starts with "/".
  std::string Url(std::string_view path) const;
  const std::filesystem::path& root() const { return root_; }
  // The error log so far (startup problems, refused requests).
  std::string ErrorLog() const;
  // The access log so far (empty without accessLog).
  std::string AccessLog() const;

  // True when the nginx executable is installed.
  static bool Available();

 private:
  bool Launch(int port);
  void Terminate();

  std::filesystem::path root_;
  std::unique_ptr<TempDir> work_;
  bool accessLog_ = false;
  std::string tlsLines_;  // "ssl_certificate ...;" for an https server
  std::string netns_;
  std::string address_ = "127.0.0.1";
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace vestra::test
