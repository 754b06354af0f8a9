// An event received from the server or raised by the component ("open", "connect", ...).
#pragma once

#include <optional>
#include <string>

#include "vestra/platform/json/JsonObject.h"

namespace Vestra::Net {

class SocketIOEvent {
 public:
  std::string name;
  std::optional<platform::json::JsonObject> data;  // none for an event without payload

  explicit SocketIOEvent(std::string name) : name(std::move(name)) {}
  SocketIOEvent(std::string name, std::optional<platform::json::JsonObject> data)
      : name(std::move(name)), data(std::move(data)) {}

  // "[SocketIOEvent: name=news, data={\"a\":1}]"; no data prints as empty.
  std::string ToString() const { return "[SocketIOEvent: name=" + name + ", data=" + (data ? data->Print() : "") + "]"; }
};

}  // namespace Vestra::Net
