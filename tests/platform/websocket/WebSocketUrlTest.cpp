#include <gtest/gtest.h>

#include <stdexcept>

#include "vestra/platform/websocket/WebSocketUrl.h"

using platform::websocket::ParseWebSocketUrl;

TEST(WebSocketUrl, Parts) {
  struct Case {
    const char* url;
    bool secure;
    const char* host;
    // Differs from host only for an IPv6 literal: "[::1]" keeps its brackets as host, while the
    // resolver needs the bare "::1".
    const char* resolve;
    // Filled in when the URL has none: 80 for ws, 443 for wss.
    const char* port;
    const char* target;
  } cases[] = {
      {"ws://127.0.0.1:3000/socket.io/?EIO=3&transport=websocket", false, "127.0.0.1", "127.0.0.1", "3000",
       "/socket.io/?EIO=3&transport=websocket"},
      {"wss://example.test/chat", true, "example.test", "example.test", "443", "/chat"},
      {"WS://h", false, "h", "h", "80", "/"},
      {"ws://h?x=1#frag", false, "h", "h", "80", "/?x=1"},
      {"ws://[::1]:8080/p", false, "[::1]", "::1", "8080", "/p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto u = ParseWebSocketUrl(c.url);
    EXPECT_EQ(u.secure, c.secure);
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.resolveHost, c.resolve);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.target, c.target);
  }
}

TEST(WebSocketUrl, RejectsWithReason) {
  struct Case {
    const char* url;
    const char* reason;
  } cases[] = {
      {"http://h/", "the scheme must be ws or wss"},
      {"ws:///path", "the host is missing"},
      {"ws://h:99999/", "the port is out of range 1-65535"},
      {"ws://h:x/", "the port is not a number"},
      {"ws://h:/", "the port after ':' is missing"},
      {"ws://h/a b", "contains a space or a control character"},
      {"ws://u:p@h/", "user information in the URL is not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    try {
      ParseWebSocketUrl(c.url);
      // Reached only if the parser did not throw.
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      // The reason need only occur somewhere in the message, so the text around it may change.
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}
