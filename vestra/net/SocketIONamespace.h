// One namespace other than "/" on a SocketIOComponent's connection (SocketIOComponent::Of):
// its own handlers, events and acknowledgements over the component's one WebSocket.
//
//   SocketIONamespace& chat = io->Of("/chat");
//   chat.On("connect", [](const SocketIOEvent&) { ... });     // the server accepted the connect
//   chat.On("error", [](const SocketIOEvent& e) { ... });     // its refusal: e.data {"message":...}
//   chat.On("msg", [](const SocketIOEvent& e) { ... });
//   chat.Connect(JsonObject::Parse(R"({"token":"abc"})"));    // protocol 4 sends the auth payload
//   chat.Emit("msg", "hi");                                    // held until the server accepted
//
// The namespace connects when Connect is called and again after every reconnection of the
// component, until Disconnect. Its events: config.eventConnectName when the server accepted the
// connect, config.eventDisconnectName when the server disconnected it or the connection was
// lost, config.eventErrorName with the server's refusal, and the server's events; all on the
// main thread, in the component's per-frame update. Emits before the server accepted the
// connect are held and sent in order once it did; they are dropped when the connection goes
// down first (an asynchronous form then reports false).
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vestra/net/Ack.h"
#include "vestra/net/Callback.h"
#include "vestra/net/SocketIOEvent.h"
#include "vestra/platform/callbacks/CallbackList.h"
#include "vestra/platform/json/JsonObject.h"

namespace Vestra::Net {

class SocketIOComponent;

class SocketIONamespace {
 public:
  using EventCallback = Callback<const SocketIOEvent&>;

  SocketIONamespace(SocketIOComponent& owner, std::string name) : owner_(owner), name_(std::move(name)) {}
  SocketIONamespace(const SocketIONamespace&) = delete;
  SocketIONamespace& operator=(const SocketIONamespace&) = delete;

  const std::string& name() const { return name_; }

  // Sends the namespace connect (now when the connection is open, else once it is) with `auth`
  // (protocol 4; none: config.auth of the component).
  void Connect(std::optional<platform::json::JsonObject> auth = std::nullopt);
  // Sends the namespace disconnect and stops connecting it.
  void Disconnect();
  // The server accepted the connect on the current connection.
  bool IsConnected() const { return connected_.load(); }

  void On(const std::string& ev, EventCallback callback);
  void Off(const std::string& ev, const EventCallback& callback);

  void Emit(const std::string& ev);
  void Emit(const std::string& ev, AckAction action);
  void Emit(const std::string& ev, const std::string& str);
  void Emit(const std::string& ev, const char* str) { Emit(ev, std::string(str)); }
  void Emit(const std::string& ev, const platform::json::JsonObject& data);
  void Emit(const std::string& ev, const platform::json::JsonObject& data, AckAction action);
  // A binary event: ["ev", placeholder] with `bytes` as its attachment.
  void EmitBytes(const std::string& ev, std::string bytes);
  void EmitBytes(const std::string& ev, std::string bytes, BinaryAckAction action);

  // Calls the handlers of an event on the calling thread.
  void EmitEvent(const SocketIOEvent& ev) const;

 private:
  friend class SocketIOComponent;

  SocketIOComponent& owner_;
  const std::string name_;
  std::atomic<bool> wanted_{false};     // Connect called, Disconnect not
  std::atomic<bool> connected_{false};  // the server accepted on this connection
  std::atomic<bool> requested_{false};  // the connect went out on this connection
  mutable std::mutex lock_;             // guards auth_ and handlers_
  std::optional<platform::json::JsonObject> auth_;
  using EventHandlers = platform::callbacks::CallbackList<void(const SocketIOEvent&)>;
  std::map<std::string, std::shared_ptr<EventHandlers>, std::less<>> handlers_;
};

}  // namespace Vestra::Net
