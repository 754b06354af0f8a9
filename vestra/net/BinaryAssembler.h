// Joins a binary packet's text frame and the binary frames of its attachments.
//
//   BinaryAssembler assembler;
//   if (auto whole = assembler.Text(decoder.Decode(text))) Handle(*whole);  // not binary: at once
//   if (auto whole = assembler.Binary(bytes)) Handle(*whole);   // the last attachment completes it
//
// A packet announcing n attachments waits for the next n binary frames; they become its
// buffers in arrival order. Throws SocketIOException (and forgets the waiting packet) when
//   - a text frame arrives while a packet still waits for attachments:
//     "Binary packet incomplete: the server announced N attachments and sent M"
//   - a binary frame arrives that no packet announced:
//     "Binary frame of N bytes that no packet announced"
//   - a packet's attachments together exceed kMaxBytes:
//     "Binary packet attachments exceed 16777216 bytes"
// so a server that announces more than it sends, or sends what it did not announce, is found
// at its next frame and never holds more than kMaxBytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "vestra/net/Packet.h"

namespace Vestra::Net {

class BinaryAssembler {
 public:
  static constexpr std::size_t kMaxBytes = 16u << 20;

  // A decoded text frame: returned at once unless it announces attachments.
  std::optional<Packet> Text(Packet packet);
  // One binary frame's bytes: the waiting packet once its last attachment arrived.
  std::optional<Packet> Binary(std::string bytes);
  bool Waiting() const { return waiting_.has_value(); }
  // Forgets a waiting packet (a new connection).
  void Reset();

 private:
  std::optional<Packet> waiting_;
  std::size_t bytes_ = 0;
};

}  // namespace Vestra::Net
