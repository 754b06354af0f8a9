/*
 * Keeps the handlers of one namespace and turns its emits into packets that travel over the
 * component's shared socket. The emit forms write a JSON array whose first element is the event
 * name, have the component build a packet for name_ and hand it to Transmit. EmitEvent goes the
 * other way: it looks the handlers up under lock_ and runs them without it.
 */
#include "vestra/net/SocketIONamespace.h"

#include "vestra/net/SocketIOComponent.h"
#include "vestra/services/Log.h"

namespace Vestra::Net {

namespace {
// Gives the text as a JSON string, quotes included: msg becomes "msg", ready to be joined into the
// array text.
std::string Quote(const std::string& text) { return platform::json::JsonObject::StringValue(text).Print(); }
const std::string kFirstPlaceholder = R"({"_placeholder":true,"num":0})";
}  // namespace

void SocketIONamespace::Connect(std::optional<platform::json::JsonObject> auth) {
  {
    std::lock_guard lock(lock_);
    auth_ = std::move(auth);
  }
  // Set after auth_, so a thread that sees the namespace wanted also finds this call's payload.
  wanted_.store(true);
  owner_.ConnectNamespace(*this);
}

void SocketIONamespace::Disconnect() {
  wanted_.store(false);
  // exchange hands true to one caller only, so two racing calls do not both send the packet.
  bool was = connected_.exchange(false);
  requested_.store(false);
  auto transport = owner_.socket();
  if (was && transport && transport->IsConnected())
    owner_.EmitPacket(Packet(EnginePacketType::MESSAGE, SocketPacketType::DISCONNECT, 0, name_, -1, std::nullopt));
}

void SocketIONamespace::On(const std::string& ev, EventCallback callback) {
  if (!callback) return;
  std::lock_guard lock(lock_);
  auto& list = handlers_[ev];
  if (!list) list = std::make_shared<EventHandlers>();
  list->Add(std::move(callback));
}

void SocketIONamespace::Off(const std::string& ev, const EventCallback& callback) {
  std::string line;
  {
    std::lock_guard lock(lock_);
    auto it = handlers_.find(ev);
    if (it == handlers_.end()) {
      line = "[SocketIO] No callbacks registered for event: " + ev;
    } else if (!it->second->RemoveFirst(callback)) {
      line = "[SocketIO] Couldn't remove callback action for event: " + ev;
    } else if (it->second->Empty()) {
      handlers_.erase(it);
    }
  }
  // Logged after the lock is released, so Debug does not run under lock_.
  if (!line.empty()) owner_.Debug(line);
}

void SocketIONamespace::EmitEvent(const SocketIOEvent& ev) const {
  std::shared_ptr<const EventHandlers> list;
  {
    std::lock_guard lock(lock_);
    auto it = handlers_.find(ev.name);
    if (it == handlers_.end()) return;
    // The shared pointer keeps the list alive when a handler's Off erases the map entry, and
    // calling outside the non-recursive mutex lets handlers use On and Off.
    list = it->second;
  }
  list->Invoke(ev);
}

void SocketIONamespace::Emit(const std::string& ev) {
  if (auto p = owner_.MessagePacket(-1, "[" + Quote(ev) + "]", name_)) owner_.Transmit(std::move(*p), nullptr, false);
}
void SocketIONamespace::Emit(const std::string& ev, AckAction action) {
  // The id comes first because the packet carries it; the forms without an action pass -1.
  int32_t id = owner_.RegisterAck(std::move(action));
  if (auto p = owner_.MessagePacket(id, "[" + Quote(ev) + "]", name_)) owner_.Transmit(std::move(*p), nullptr, false);
}
void SocketIONamespace::Emit(const std::string& ev, const std::string& str) {
  if (auto p = owner_.MessagePacket(-1, "[" + Quote(ev) + "," + Quote(str) + "]", name_)) owner_.Transmit(std::move(*p), nullptr, false);
}
void SocketIONamespace::Emit(const std::string& ev, const platform::json::JsonObject& data) {
  if (auto p = owner_.MessagePacket(-1, "[" + Quote(ev) + "," + data.Print() + "]", name_)) owner_.Transmit(std::move(*p), nullptr, false);
}
void SocketIONamespace::Emit(const std::string& ev, const platform::json::JsonObject& data, AckAction action) {
  int32_t id = owner_.RegisterAck(std::move(action));
  if (auto p = owner_.MessagePacket(id, "[" + Quote(ev) + "," + data.Print() + "]", name_)) owner_.Transmit(std::move(*p), nullptr, false);
}
// The single buffer is attachment 0, matching the fixed placeholder: event img gives
// ["img",{"_placeholder":true,"num":0}].
void SocketIONamespace::EmitBytes(const std::string& ev, std::string bytes) {
  std::vector<std::string> buffers;
  buffers.push_back(std::move(bytes));
  if (auto p = owner_.MessagePacket(-1, "[" + Quote(ev) + "," + kFirstPlaceholder + "]", name_, std::move(buffers)))
    owner_.Transmit(std::move(*p), nullptr, false);
}
void SocketIONamespace::EmitBytes(const std::string& ev, std::string bytes, BinaryAckAction action) {
  int32_t id = owner_.RegisterAck(std::move(action));
  std::vector<std::string> buffers;
  buffers.push_back(std::move(bytes));
  if (auto p = owner_.MessagePacket(id, "[" + Quote(ev) + "," + kFirstPlaceholder + "]", name_, std::move(buffers)))
    owner_.Transmit(std::move(*p), nullptr, false);
}

}  // namespace Vestra::Net
