// One Engine.IO / Socket.IO packet as it is encoded into and decoded from a text frame.
//
//   Packet(EnginePacketType::PING)                       -> "2"
//   Packet(MESSAGE, EVENT, 0, "/", 7, ["ping"])           -> "427[\"ping\"]"
//   Packet(MESSAGE, BINARY_EVENT, 1, "/", -1, ["b",{"_placeholder":true,"num":0}]) with one
//   buffer -> "451-[\"b\",{\"_placeholder\":true,\"num\":0}]" and one binary frame
//   ToString() -> "[Packet: enginePacketType=MESSAGE, socketPacketType=EVENT, attachments=0,
//                  nsp=/, id=7, json=[\"ping\"]]"   (one line; json none prints as empty)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vestra/platform/json/JsonObject.h"

namespace Vestra::Net {

using platform::json::JsonObject;

enum class EnginePacketType : int32_t { UNKNOWN = -1, OPEN = 0, CLOSE = 1, PING = 2, PONG = 3, MESSAGE = 4, UPGRADE = 5, NOOP = 6 };

enum class SocketPacketType : int32_t {
  UNKNOWN = -1, CONNECT = 0, DISCONNECT = 1, EVENT = 2, ACK = 3, ERROR = 4, BINARY_EVENT = 5, BINARY_ACK = 6, CONTROL = 7
};

// The enumeration name ("MESSAGE"), or the decimal value for a number outside the enumeration.
std::string ToString(EnginePacketType type);
std::string ToString(SocketPacketType type);

class Packet {
 public:
  EnginePacketType enginePacketType = EnginePacketType::UNKNOWN;
  SocketPacketType socketPacketType = SocketPacketType::UNKNOWN;
  int32_t attachments = -1;
  std::string nsp = "/";
  int32_t id = -1;                  // acknowledgement id; -1 for none
  std::optional<JsonObject> json;   // none, or the packet's JSON
  // The bytes of a binary packet's attachments, in placeholder order (binary frames on the wire;
  // the text form leaves them out).
  std::vector<std::string> buffers;

  Packet() = default;
  explicit Packet(EnginePacketType enginePacketType) : enginePacketType(enginePacketType) {}
  Packet(EnginePacketType enginePacketType, SocketPacketType socketPacketType, int32_t attachments, std::string nsp,
         int32_t id, std::optional<JsonObject> json)
      : enginePacketType(enginePacketType), socketPacketType(socketPacketType), attachments(attachments),
        nsp(std::move(nsp)), id(id), json(std::move(json)) {}

  std::string ToString() const;
};

}  // namespace Vestra::Net
