/*
 * Splits a ws or wss URL by hand into the fields of WebSocketUrl, working from left to right:
 * character check, scheme, authority, port, target. The steps narrow string views into the
 * caller's text, and strings are copied only for the result and for messages. A broken rule goes
 * through the local fail lambda, which throws, so no step has to handle a half-parsed result.
 */
#include "vestra/platform/websocket/WebSocketUrl.h"
#include "vestra/platform/text/Text.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace platform::websocket {

using platform::text::StartsWithNoCase;

WebSocketUrl ParseWebSocketUrl(std::string_view url) {
  auto fail = [&](const char* what) {
    // The query is left out of the message: it may carry credentials.
    std::string shown(url.substr(0, url.find('?')));
    throw std::invalid_argument("WebSocket URL \"" + shown + "\": " + what +
                                " (expected ws://host[:port]/path or wss://...)");
  };
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and fail
  // the <= 0x20 test.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) fail("contains a space or a control character");

  WebSocketUrl out;
  std::string_view rest;
  if (StartsWithNoCase(url, "ws://")) {
    rest = url.substr(5);
  } else if (StartsWithNoCase(url, "wss://")) {
    out.secure = true;
    rest = url.substr(6);
  } else {
    fail("the scheme must be ws or wss");
  }

  // The authority ends at the first of these three, so "h:8080?x=1" gives authority "h:8080" and
  // tail "?x=1", which later becomes the target "/?x=1".
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.find('@') != std::string_view::npos) fail("user information in the URL is not supported");

  std::string_view host = authority, port;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) fail("an IPv6 address lacks its closing bracket");
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') fail("unexpected text after the IPv6 address");
      port = after.substr(1);
    }
    // "[::1]" has size 5, so this takes 3 characters from index 1: "::1". "[]" yields an empty
    // name, which the shared check below rejects.
    out.resolveHost = std::string(host.substr(1, host.size() - 2));
  } else {
    size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    out.resolveHost = std::string(host);
  }
  if (out.resolveHost.empty()) fail("the host is missing");
  out.host = std::string(host);

  if (authority.find(':') != std::string_view::npos && port.empty() && authority.back() == ':')
    fail("the port after ':' is missing");
  if (!port.empty()) {
    // The five-digit limit also keeps std::stoi from overflowing: at most 99999 reaches the range
    // check.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
      fail("the port is not a number");
    int value = std::stoi(std::string(port));
    if (value < 1 || value > 65535) fail("the port is out of range 1-65535");
    out.port = std::string(port);
  } else {
    out.port = out.secure ? "443" : "80";
  }

  size_t hash = tail.find('#');
  if (hash != std::string_view::npos) tail = tail.substr(0, hash);
  if (tail.empty()) out.target = "/";
  else if (tail.front() == '?') out.target = "/" + std::string(tail);
  else out.target = std::string(tail);
  return out;
}

}  // namespace platform::websocket
