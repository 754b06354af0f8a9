// Varnish from the system as an edge cache on 127.0.0.1, in front of an origin, with the
// shipped edge configuration (deploy/varnish/vestra.vcl.template), for tests and benchmarks.
//
//   vestra::test::NginxServer origin(files.path());
//   vestra::test::VarnishServer edge("127.0.0.1", origin.port());   // running once constructed
//   fetch(edge.Url("/hot/DLC/Linux/ui.oriel3d?v=cbf43926"));
//   edge.Counter("MAIN.cache_hit");                                  // from varnishstat
//
// The fixture fills in the template's origin as an operator's envsubst would, starts `varnishd
// -F` on a free port with its own working directory (-n, a temporary directory) and a small
// malloc store, waits until it accepts connections, and stops it (SIGTERM, then waits) when it
// goes away. A server that does not come up throws std::runtime_error with its output.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vestra::test {

class TempDir;

class VarnishServer {
 public:
  VarnishServer(const std::string& originHost, int originPort);
  ~VarnishServer();
  VarnishServer(const VarnishServer&) = delete;
  VarnishServer& operator=(const VarnishServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path; path starts with "/".
  std::string Url(std::string_view path) const;
  // A counter of varnishstat ("MAIN.cache_hit", "MAIN.cache_miss", "MAIN.s_pass",
  // "MAIN.client_req"); -1 when it cannot be read.
  int64_t Counter(const std::string& name) const;
  // What varnishd printed so far.
  std::string Output() const;

  // True when varnishd (and varnishstat) are installed.
  static bool Available();

 private:
  bool Launch(int port);
  void Terminate();

  std::unique_ptr<TempDir> work_;
  std::string originHost_;
  int originPort_ = 0;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace vestra::test
