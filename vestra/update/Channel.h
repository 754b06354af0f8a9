// Release channels: a channel is a folder of the server's tree between the base URL and the
// platform folder, so a player of channel "staging" asks for
//
//   <baseURL>staging/<platform>/ver
//
// and a player of the empty channel (the default) for <baseURL><platform>/ver, as before channels
// (docs/releasing.md). A channel name becomes a path component on the server and in the tools'
// release tree, so only plain names are accepted: 1 to 64 ASCII letters, digits, '-' and '_',
// starting with a letter or a digit. No '/', no '.', so no "..", no hidden folder and no folder
// below another.
#pragma once

#include <string>
#include <string_view>

namespace Tessel {

class Channel {
 public:
  static constexpr size_t kMaxLength = 64;

  // "" when `name` may be used as a channel (the empty channel included), else why not, as a
  // phrase ("it holds '/' (a channel is one folder name ...)").
  static std::string Problem(std::string_view name);
  // The folder part of a URL or path for the channel: "" for the empty channel, else name + "/".
  // Only for names Problem accepts.
  static std::string Prefix(std::string_view name) { return name.empty() ? std::string() : std::string(name) + "/"; }
};

}  // namespace Tessel
