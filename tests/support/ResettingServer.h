// A TCP server on 127.0.0.1 that answers every HTTP request with a response it then breaks off
// with a connection reset (RST), for testing how clients report a reset connection.
//
//   vestra::test::ResettingServer server(/*announced=*/100000, /*sent=*/1000);
//   request(server.Url("/anything"));   // 200, Content-Length 100000, 1000 body bytes, RST
//
// The body bytes are the generated pattern of TestServer.h. With sent = 0 the reset follows
// the request at once, before any response.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace vestra::test {

class ResettingServer {
 public:
  ResettingServer(uint64_t announced, uint64_t sent);
  ~ResettingServer();
  ResettingServer(const ResettingServer&) = delete;
  ResettingServer& operator=(const ResettingServer&) = delete;

  int port() const { return port_; }
  std::string Url(std::string_view path) const;
  int connections() const { return connections_; }

 private:
  void Run();

  uint64_t announced_, sent_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace vestra::test
