// Text frame -> Packet.
//
//   "0{\"sid\":\"abc\"}" -> OPEN with the JSON object      "2" -> PING        "3" -> PONG
//   "40"                 -> MESSAGE CONNECT                 "431[\"ok\"]" -> MESSAGE ACK id 1
//   "42/chat,7[\"m\"]"   -> MESSAGE EVENT, nsp "/chat", id 7, ["m"]
//
// The first character is the engine type, for MESSAGE the second the socket type; after them an
// optional "/namespace," (up to the next comma), an optional run of digits (the id) and, when
// at least two characters remain, the JSON text. Frames of two characters or less carry
// neither namespace, id nor JSON.
//
// Throws SocketIOException "Packet decoding failed: " + the frame on any failure (no type digit,
// a namespace without its comma, an id out of range, JSON that does not parse).
#pragma once

#include <string_view>

#include "vestra/net/Packet.h"

namespace Vestra::Net {

class Decoder {
 public:
  Packet Decode(std::string_view text) const;
};

}  // namespace Vestra::Net
