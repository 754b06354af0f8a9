// The Socket.IO client's decoder and event parser: the input is one text frame from the server.
//
// Decoded as the transport thread does; an EVENT's JSON array goes through the parser that makes
// the SocketIOEvent handed to the game. Every failure must be a SocketIOException. A packet that
// decodes is encoded again: the encoder either refuses it (SocketIOException) or writes a frame
// that decodes to the same packet (for an engine packet other than MESSAGE: the same type, the
// only thing the encoder writes of it).
//
// The same input is also read as a session of frames joined by binary packets' attachments:
// split at the byte 0xFF, each piece is a text frame ("T" first) or a binary frame (anything
// else first) for the BinaryAssembler. Every failure must be a SocketIOException, a packet it
// completes has exactly its announced attachments, and it never holds more than kMaxBytes.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "vestra/net/BinaryAssembler.h"
#include "vestra/net/Decoder.h"
#include "vestra/net/Encoder.h"
#include "vestra/net/Parser.h"
#include "vestra/net/SocketIOException.h"

namespace {

using namespace Vestra::Net;

// What the encoder writes: the engine type alone, and for a MESSAGE its socket type, namespace, id
// and JSON.
bool Same(const Packet& a, const Packet& b) {
  if (a.enginePacketType != b.enginePacketType) return false;
  if (a.enginePacketType != EnginePacketType::MESSAGE) return true;
  if (a.socketPacketType != b.socketPacketType || a.nsp != b.nsp || a.id != b.id || a.attachments != b.attachments)
    return false;
  std::string ja = a.json ? a.json->Print() : "null", jb = b.json ? b.json->Print() : "null";
  return ja == jb;
}

void Session(std::string_view input) {
  BinaryAssembler assembler;
  size_t held = 0;
  while (!input.empty()) {
    size_t end = input.find('\xff');
    std::string_view piece = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    try {
      std::optional<Packet> whole;
      if (!piece.empty() && piece[0] == 'T') {
        Packet packet;
        try {
          packet = Decoder().Decode(piece.substr(1));
        } catch (const SocketIOException&) {
          continue;  // dropped as the component drops it; a waiting packet goes on waiting
        }
        whole = assembler.Text(std::move(packet));
        held = 0;
      } else {
        held += piece.size();
        whole = assembler.Binary(std::string(piece));
      }
      if (whole) {
        VESTRA_FUZZ_CHECK(whole->buffers.size() == static_cast<size_t>(std::max(whole->attachments, 0)),
                          "a completed packet lacks announced attachments");
        held = 0;
      }
      VESTRA_FUZZ_CHECK(held <= BinaryAssembler::kMaxBytes, "the assembler holds more than kMaxBytes");
    } catch (const SocketIOException&) {
      VESTRA_FUZZ_CHECK(!assembler.Waiting(), "a failure left a packet waiting");
      held = 0;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vestra::fuzz::Quiet();
  std::string_view frame(reinterpret_cast<const char*>(data), size);
  Session(frame);
  Packet packet;
  try {
    packet = Decoder().Decode(frame);
  } catch (const SocketIOException&) {
    return 0;
  }
  (void)packet.ToString();

  if (packet.enginePacketType == EnginePacketType::MESSAGE && packet.socketPacketType == SocketPacketType::EVENT &&
      packet.json) {
    try {
      SocketIOEvent event = Parser().Parse(*packet.json);
      (void)event.ToString();
    } catch (const SocketIOException&) {
    }
  }

  std::string encoded;
  try {
    encoded = Encoder().Encode(packet);
  } catch (const SocketIOException&) {
    return 0;
  }
  Packet again;
  try {
    again = Decoder().Decode(encoded);
  } catch (const SocketIOException&) {
    VESTRA_FUZZ_CHECK(false, "the encoder wrote a frame its own decoder refuses");
  }
  VESTRA_FUZZ_CHECK(Same(packet, again), "an encoded packet decodes as another packet");
  return 0;
}
