/*
 * Listens on a free loopback port and serves one connection at a time on a background thread. The
 * constructor sets up the listener and then starts Run, which reads a request head, optionally
 * sends a response, and closes with a reset. The destructor raises `stop_`, waits for the thread
 * and only then closes the listener the thread was using.
 */
#include "tests/support/ResettingServer.h"

#include "tests/support/TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vestra::test {

ResettingServer::ResettingServer(uint64_t announced, uint64_t sent) : announced_(announced), sent_(sent) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below finds out which one.
  addr.sin_port = 0;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0)
    throw std::runtime_error("ResettingServer: cannot listen on 127.0.0.1");
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because Run uses `listener_` from its first step.
  thread_ = std::thread([this] { Run(); });
}

ResettingServer::~ResettingServer() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

std::string ResettingServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void ResettingServer::Run() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // Waits at most 50 ms at a time, so that `stop_` is looked at regularly even when no client
    // connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    int c = ::accept(listener_, nullptr, nullptr);
    if (c < 0) continue;
    ++connections_;
    // Read the request head (up to the blank line, or whatever arrives within a second).
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd q{c, POLLIN, 0};
      // The second counts anew after each piece received. A timeout or a closed peer only ends the
      // reading; the response and the reset still follow.
      if (::poll(&q, 1, 1000) <= 0) break;
      ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, size_t(n));
    }
    if (sent_ > 0) {
      std::string response = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                             std::to_string(announced_) + "\r\n\r\n" + GeneratedBody(0, size_t(sent_));
      ::send(c, response.data(), response.size(), MSG_NOSIGNAL);
      ::usleep(20000);  // let the client take the bytes before the reset
    }
    // A linger time of zero also discards bytes still queued for sending, hence the pause above.
    linger l{1, 0};  // close with RST instead of FIN
    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(c);
  }
}

}  // namespace vestra::test
