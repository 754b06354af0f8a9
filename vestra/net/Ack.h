// An acknowledgement waiting for the server's reply to one emitted event.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "vestra/net/Callback.h"
#include "vestra/platform/json/JsonObject.h"

namespace Vestra::Net {

using AckAction = Callback<const platform::json::JsonObject&>;
// An acknowledgement callback that also receives the reply's attachments (a binary reply's JSON
// holds placeholders {"_placeholder":true,"num":N} for buffers[N]; a text reply has none).
using BinaryAckAction = Callback<const platform::json::JsonObject&, const std::vector<std::string>&>;

class Ack {
 public:
  int32_t packetId = 0;
  std::chrono::system_clock::time_point time;  // local date-time of creation, for the text form
  AckAction action;
  BinaryAckAction binaryAction;  // set instead of action by the binary forms

  Ack(int32_t packetId, std::chrono::system_clock::time_point time, AckAction action)
      : packetId(packetId), time(time), action(std::move(action)), created_(std::chrono::steady_clock::now()) {}

  Ack(int32_t packetId, std::chrono::system_clock::time_point time, BinaryAckAction binaryAction)
      : packetId(packetId), time(time), binaryAction(std::move(binaryAction)), created_(std::chrono::steady_clock::now()) {}

  void Invoke(const platform::json::JsonObject& ev) const { Invoke(ev, {}); }
  void Invoke(const platform::json::JsonObject& ev, const std::vector<std::string>& buffers) const {
    if (binaryAction) binaryAction(ev, buffers);
    else if (action) action(ev);
  }

  // Seconds since creation, on the monotonic clock (a change of the wall clock does not expire it).
  double AgeSeconds(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) const {
    return std::chrono::duration<double>(now - created_).count();
  }

  // Creation time as steady-clock ticks (never 0).
  int64_t createdTicks() const { return std::max<int64_t>(created_.time_since_epoch().count(), 1); }

  // "[Ack: packetId=3, time=12/23/2026 09:30:00, action=Action<JsonObject>]"
  std::string ToString() const;

 private:
  std::chrono::steady_clock::time_point created_;
};

}  // namespace Vestra::Net
