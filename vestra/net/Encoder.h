// Packet -> text frame.
//
//   the decimal engine type; for MESSAGE also: the decimal socket type, for BINARY_EVENT and
//   BINARY_ACK the decimal attachment count and a "-", "<nsp>," for a namespace
//   other than "/", the decimal id when >= 0, and the printed JSON unless it prints as "null".
//   ping "2", pong "3", disconnect "41", an event with ack id 7: 427["ping"], a binary event
//   with one attachment: 451-["b",{"_placeholder":true,"num":0}]. The attachments themselves
//   (packet.buffers) are the frames after this text; Encode writes the text only.
//
// Only what Decoder reads back as the same packet is written. Refused, with SocketIOException
// "Packet encoding failed: " + packet text form (the reason is the inner exception): a type
// that is not one decimal digit, a binary packet whose placeholders and attachment count
// disagree (a placeholder beyond the count, an attachment without placeholder), a
// namespace that does not start with "/" or holds a ",", a payload whose text starts with a
// digit (it would run into the id: id 7 and payload 5 would read as id 75), and baked text that
// is not JSON.
#pragma once

#include <string>

#include "vestra/net/Packet.h"

namespace Vestra::Net {

class Encoder {
 public:
  std::string Encode(const Packet& packet) const;
};

}  // namespace Vestra::Net
