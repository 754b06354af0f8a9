// The parts of a ws:// or wss:// URL that a connection needs.
//
//   ParseWebSocketUrl("ws://127.0.0.1:3000/socket.io/?EIO=3&transport=websocket")
//     -> {secure false, host "127.0.0.1", port "3000", target "/socket.io/?EIO=3&transport=websocket"}
//   "wss://example.test/chat" -> {secure true, host "example.test", port "443", target "/chat"}
//   "[::1]:80" style hosts keep their brackets in `host` for the Host header and drop them
//   for name resolution (`resolveHost`).
//
// Anything else (another scheme, no host, a bad port, spaces or control characters) throws
// std::invalid_argument with a message that says what is wrong (quoting the URL without its
// query, which may carry credentials).
#pragma once

#include <string>
#include <string_view>

namespace platform::websocket {

struct WebSocketUrl {
  bool secure = false;
  std::string host;         // as written, brackets of an IPv6 literal included
  std::string resolveHost;  // host without brackets
  std::string port;         // explicit, or "80" / "443"
  std::string target;       // path and query, at least "/"

  // "host:port" for messages: never the path or query, which may carry credentials.
  std::string Endpoint() const { return host + ":" + port; }
};

WebSocketUrl ParseWebSocketUrl(std::string_view url);

}  // namespace platform::websocket
