// An event received from the server or raised by the component ("open", "connect", ...).
//
// A received event also carries its namespace ("/" unless it came on another one), the server's
// acknowledgement id (>= 0 when the server waits for an answer: SocketIOComponent::Acknowledge)
// and, for a binary event, the bytes of its attachments: data then holds placeholders
// {"_placeholder":true,"num":N} that stand for buffers[N].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vestra/platform/json/JsonObject.h"

namespace Vestra::Net {

class SocketIOEvent {
 public:
  std::string name;
  std::optional<platform::json::JsonObject> data;  // none for an event without payload
  std::string nsp = "/";
  int32_t id = -1;                   // the server's acknowledgement id; -1: it waits for none
  std::vector<std::string> buffers;  // a binary event's attachments, in placeholder order

  explicit SocketIOEvent(std::string name) : name(std::move(name)) {}
  SocketIOEvent(std::string name, std::optional<platform::json::JsonObject> data)
      : name(std::move(name)), data(std::move(data)) {}

  // The bytes data stands for when it is a placeholder; nullptr otherwise.
  const std::string* bytes() const;

  // "[SocketIOEvent: name=news, data={\"a\":1}]"; no data prints as empty.
  std::string ToString() const { return "[SocketIOEvent: name=" + name + ", data=" + (data ? data->Print() : "") + "]"; }
};

}  // namespace Vestra::Net
