#include "vestra/net/Encoder.h"

#include "vestra/net/SocketIOException.h"
#include "vestra/net/internal/Placeholders.h"

#include <stdexcept>
#include <string>

namespace Vestra::Net {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One decimal digit, as the decoder reads a type; anything else it would misread or refuse.
char TypeDigit(int32_t type, const char* what) {
  if (type < 0 || type > 9) throw std::invalid_argument(std::string(what) + " is not one decimal digit");
  return char('0' + type);
}

}  // namespace

// Only what Decoder reads back as the same packet is written; anything else is refused.
std::string Encoder::Encode(const Packet& packet) const {
  try {
    std::string out(1, TypeDigit(static_cast<int32_t>(packet.enginePacketType), "the engine type"));
    if (packet.enginePacketType != EnginePacketType::MESSAGE) return out;
    out += TypeDigit(static_cast<int32_t>(packet.socketPacketType), "the socket type");
    if (packet.socketPacketType == SocketPacketType::BINARY_EVENT || packet.socketPacketType == SocketPacketType::BINARY_ACK) {
      if (packet.attachments < 0) throw std::invalid_argument("a binary packet needs an attachment count");
      if (!packet.json) {
        internal::CheckPlaceholders(nullptr, packet.attachments);
      } else if (packet.json->kind() == platform::json::Kind::Baked) {
        JsonObject parsed = JsonObject::Parse(packet.json->Print());
        internal::CheckPlaceholders(&parsed.value(), packet.attachments);
      } else {
        internal::CheckPlaceholders(&packet.json->value(), packet.attachments);
      }
      out += std::to_string(packet.attachments);
      out += '-';
    }
    if (!packet.nsp.empty() && packet.nsp != "/") {
      if (packet.nsp[0] != '/' || packet.nsp.find(',') != std::string::npos)
        throw std::invalid_argument("a namespace starts with \"/\" and holds no \",\"");
      out += packet.nsp;
      out += ',';
    }
    if (packet.id >= 0) out += std::to_string(packet.id);
    if (packet.json) {
      std::string json = packet.json->Print();
      if (json != "null" && !json.empty()) {
        // Digits right after the type, namespace or id are read as the id.
        if (IsDigit(json[0])) throw std::invalid_argument("a payload that starts with a digit runs into the id");
        if (packet.json->kind() == platform::json::Kind::Baked) (void)JsonObject::Parse(json);  // the decoder parses it
        out += json;
      }
    }
    return out;
  } catch (const std::exception&) {
    throw SocketIOException("Packet encoding failed: " + packet.ToString(), std::current_exception());
  }
}

}  // namespace Vestra::Net
