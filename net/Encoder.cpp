#include "net/Encoder.h"

#include "net/SocketIOException.h"

namespace Vestra::Net {

std::string Encoder::Encode(const Packet& packet) const {
  try {
    std::string out = std::to_string(static_cast<int32_t>(packet.enginePacketType));
    if (packet.enginePacketType != EnginePacketType::MESSAGE) return out;
    out += std::to_string(static_cast<int32_t>(packet.socketPacketType));
    if (packet.socketPacketType == SocketPacketType::BINARY_EVENT || packet.socketPacketType == SocketPacketType::BINARY_ACK) {
      out += std::to_string(packet.attachments);
      out += '-';
    }
    if (!packet.nsp.empty() && packet.nsp != "/") {
      out += packet.nsp;
      out += ',';
    }
    if (packet.id >= 0) out += std::to_string(packet.id);
    if (packet.json) {
      std::string json = packet.json->Print();
      if (json != "null") out += json;
    }
    return out;
  } catch (const std::exception&) {
    throw SocketIOException("Packet encoding failed: " + packet.ToString(), std::current_exception());
  }
}

}  // namespace Vestra::Net
