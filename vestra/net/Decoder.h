// Text frame -> Packet.
//
//   "0{\"sid\":\"abc\"}" -> OPEN with the JSON object      "2" -> PING        "3" -> PONG
//   "40"                 -> MESSAGE CONNECT                 "431[\"ok\"]" -> MESSAGE ACK id 1
//   "42/chat,7[\"m\"]"   -> MESSAGE EVENT, nsp "/chat", id 7, ["m"]
//   "451-[\"b\",{\"_placeholder\":true,\"num\":0}]" -> MESSAGE BINARY_EVENT, attachments 1
//
// The first character is the engine type, for MESSAGE the second the socket type; for
// BINARY_EVENT and BINARY_ACK the decimal attachment count and a "-" follow; after them an
// optional "/namespace," (up to the next comma), an optional run of digits (the id) and, when
// at least two characters remain, the JSON text. Frames of two characters or less carry
// neither namespace, id nor JSON.
//
// Throws SocketIOException "Packet decoding failed: " + the frame on any failure (no type digit,
// a namespace without its comma, an id out of range, JSON that does not parse, a binary packet
// without its count or whose placeholders and count disagree). The attachments themselves
// come as binary frames after the text (see BinaryAssembler.h).
#pragma once

#include <string_view>

#include "vestra/net/Packet.h"

namespace Vestra::Net {

class Decoder {
 public:
  Packet Decode(std::string_view text) const;
};

}  // namespace Vestra::Net
