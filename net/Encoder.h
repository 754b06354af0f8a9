// Packet -> text frame.
//
//   the decimal engine type; for MESSAGE also: the decimal socket type, "<attachments>-" for
//   binary types, "<nsp>," for a namespace other than "/", the decimal id when >= 0, and the
//   printed JSON unless it prints as "null".
//   ping "2", pong "3", disconnect "41", an event with ack id 7: 427["ping"].
//
// Throws SocketIOException "Packet encoding failed: " + packet text form.
#pragma once

#include <string>

#include "net/Packet.h"

namespace Vestra::Net {

class Encoder {
 public:
  std::string Encode(const Packet& packet) const;
};

}  // namespace Vestra::Net
