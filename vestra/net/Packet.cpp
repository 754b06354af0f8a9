/*
 * Turns packets and their two type enumerations into readable text, for log lines and failure
 * messages rather than for the wire. The packet's text joins the names of both types with its
 * plain fields.
 */
#include "vestra/net/Packet.h"

namespace Vestra::Net {

std::string ToString(EnginePacketType type) {
  switch (type) {
    case EnginePacketType::UNKNOWN: return "UNKNOWN";
    case EnginePacketType::OPEN: return "OPEN";
    case EnginePacketType::CLOSE: return "CLOSE";
    case EnginePacketType::PING: return "PING";
    case EnginePacketType::PONG: return "PONG";
    case EnginePacketType::MESSAGE: return "MESSAGE";
    case EnginePacketType::UPGRADE: return "UPGRADE";
    case EnginePacketType::NOOP: return "NOOP";
  }
  // Reached by a number outside the enumeration, since no case matches it: an engine type cast
  // from 9 gives "9" instead of failing.
  return std::to_string(static_cast<int32_t>(type));
}

std::string ToString(SocketPacketType type) {
  switch (type) {
    case SocketPacketType::UNKNOWN: return "UNKNOWN";
    case SocketPacketType::CONNECT: return "CONNECT";
    case SocketPacketType::DISCONNECT: return "DISCONNECT";
    case SocketPacketType::EVENT: return "EVENT";
    case SocketPacketType::ACK: return "ACK";
    case SocketPacketType::ERROR: return "ERROR";
    case SocketPacketType::BINARY_EVENT: return "BINARY_EVENT";
    case SocketPacketType::BINARY_ACK: return "BINARY_ACK";
    case SocketPacketType::CONTROL: return "CONTROL";
  }
  return std::to_string(static_cast<int32_t>(type));
}

std::string Packet::ToString() const {
  // Net:: is needed because inside the class the member ToString hides the two free functions. The
  // JSON is printed in full, so the line grows with the payload.
  return "[Packet: enginePacketType=" + Net::ToString(enginePacketType) +
         ", socketPacketType=" + Net::ToString(socketPacketType) + ", attachments=" + std::to_string(attachments) +
         ", nsp=" + nsp + ", id=" + std::to_string(id) + ", json=" + (json ? json->Print() : std::string()) + "]";
}

}  // namespace Vestra::Net
