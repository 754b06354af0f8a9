/*
 * Holds at most one unfinished packet: Text stores it, Binary appends to it and hands it over once
 * full. Completion and the errors that interrupt a packet go through Reset, so packet and byte
 * count clear together.
 */
#include "vestra/net/BinaryAssembler.h"

#include "vestra/net/SocketIOException.h"

namespace Vestra::Net {

std::optional<Packet> BinaryAssembler::Text(Packet packet) {
  if (waiting_) {
    // Built before Reset, which discards the counts it quotes.
    std::string text = "Binary packet incomplete: the server announced " + std::to_string(waiting_->attachments) +
                       " attachments and sent " + std::to_string(waiting_->buffers.size());
    Reset();
    throw SocketIOException(text);
  }
  if (packet.attachments <= 0) return packet;
  packet.buffers.clear();
  packet.buffers.reserve(static_cast<std::size_t>(packet.attachments));
  waiting_ = std::move(packet);
  bytes_ = 0;
  return std::nullopt;
}

std::optional<Packet> BinaryAssembler::Binary(std::string bytes) {
  if (!waiting_) throw SocketIOException("Binary frame of " + std::to_string(bytes.size()) + " bytes that no packet announced");
  bytes_ += bytes.size();
  // Tested before the frame is stored, so the buffers stay within the limit; a total of exactly
  // kMaxBytes passes.
  if (bytes_ > kMaxBytes) {
    Reset();
    throw SocketIOException("Binary packet attachments exceed " + std::to_string(kMaxBytes) + " bytes");
  }
  waiting_->buffers.push_back(std::move(bytes));
  if (waiting_->buffers.size() < static_cast<std::size_t>(waiting_->attachments)) return std::nullopt;
  Packet whole = std::move(*waiting_);
  Reset();
  return whole;
}

void BinaryAssembler::Reset() {
  waiting_.reset();
  bytes_ = 0;
}

}  // namespace Vestra::Net
