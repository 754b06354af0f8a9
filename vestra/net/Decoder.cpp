/*
 * Turns one text frame into a Packet in a single pass from left to right. The index p marks the
 * last character consumed, so each optional part is looked for at p + 1 and moves p only when
 * present. For 42/chat,7["m"] p goes 1, 7, 8 and the JSON starts at 9. Failures surface as
 * standard exceptions, which Decode turns into one SocketIOException.
 */
#include "vestra/net/Decoder.h"

#include <charconv>
#include <stdexcept>

#include "vestra/net/SocketIOException.h"
#include "vestra/net/internal/Placeholders.h"

namespace Vestra::Net {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int32_t Digit(std::string_view text, size_t at) {
  if (at >= text.size() || !IsDigit(text[at])) throw std::invalid_argument("not a type digit");
  return text[at] - '0';
}
}  // namespace

Packet Decoder::Decode(std::string_view text) const {
  try {
    Packet packet(static_cast<EnginePacketType>(Digit(text, 0)));
    size_t p = 0;
    if (packet.enginePacketType == EnginePacketType::MESSAGE) {
      packet.socketPacketType = static_cast<SocketPacketType>(Digit(text, 1));
      p = 1;
      if (packet.socketPacketType == SocketPacketType::BINARY_EVENT ||
          packet.socketPacketType == SocketPacketType::BINARY_ACK) {
        size_t dash = text.find('-', 2);
        if (dash == std::string_view::npos || dash == 2) throw std::invalid_argument("binary packet without its attachment count");
        int32_t count = 0;
        auto [ptr, ec] = std::from_chars(text.data() + 2, text.data() + dash, count);
        // The ptr test rejects a count with other characters before the dash, such as 1x-, where
        // from_chars stops early without an error.
        if (ec != std::errc() || ptr != text.data() + dash || count < 0)
          throw std::out_of_range("attachment count out of range");
        packet.attachments = count;
        p = dash;
      }
    }
    if (text.size() > 2) {
      if (p + 1 < text.size() && text[p + 1] == '/') {
        size_t comma = text.find(',', p + 1);
        if (comma == std::string_view::npos) throw std::invalid_argument("namespace without comma");
        packet.nsp = std::string(text.substr(p + 1, comma - (p + 1)));
        p = comma;
      } else {
        packet.nsp = "/";
      }
      if (p + 1 < text.size() && text[p + 1] != ' ' && IsDigit(text[p + 1])) {
        size_t end = p + 1;
        while (end < text.size() && IsDigit(text[end])) ++end;
        int32_t id = 0;
        auto [ptr, ec] = std::from_chars(text.data() + p + 1, text.data() + end, id);
        if (ec != std::errc() || ptr != text.data() + end) throw std::out_of_range("id out of range");
        packet.id = id;
        // Steps back to the last digit, keeping p on a consumed character for the JSON test.
        p = end - 1;
      }
      // Needs two remaining characters; a single leftover one is ignored, not parsed.
      if (p + 1 < text.size() - 1) packet.json = JsonObject::Parse(text.substr(p + 1));
    }
    if (packet.attachments >= 0) internal::CheckPlaceholders(packet.json ? &packet.json->value() : nullptr, packet.attachments);
    return packet;
  } catch (const std::exception&) {
    // Passes the caught exception along, so the specific cause stays available beside the frame
    // text.
    throw SocketIOException("Packet decoding failed: " + std::string(text), std::current_exception());
  }
}

}  // namespace Vestra::Net
