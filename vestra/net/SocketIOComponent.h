// A Socket.IO client for the game code: one WebSocket connection kept alive, named events sent
// and received, acknowledgements, and connection changes reported as events.
//
//   auto* io = sceneObject->AddComponent<SocketIOComponent>();
//   io->Init("ws://host:3000/socket.io/?EIO=3&transport=websocket");
//   io->On("news", [](const SocketIOEvent& e) { ... });         // runs on the main thread
//   io->Connect();
//   io->Emit("chat", JsonObject::Parse(R"({"text":"hi"})"));
//   io->Emit("ask", [](const JsonObject& reply) { ... });       // reply: the ack's JSON array
//
// Protocol: Engine.IO 3 / Socket.IO 2 text packets over WebSocket (the server must accept
// protocol-3 clients), default namespace, events with at most one argument (an object or a
// string). docs/socketio.md has the protocol subset and the details.
//
// Threads. Server events and acknowledgements are queued by the transport's thread and handled
// by the per-frame update on the main thread, in arrival order: events first, then
// acknowledgements, then the connect/disconnect check, then the expiry of at most one old
// acknowledgement. The "open", "close" and "error" events are dispatched at once on the
// transport's thread. A connection loop reconnects (checking every reconnectDelay ms, backing
// off up to 5 s after failed attempts) and a ping loop pings every pingInterval seconds and
// closes the connection when the pong does not come within pingTimeout.
//
// Handlers may call On, Off, Emit and Close; a dispatch works on the list of callbacks as it
// was when the event was dispatched (changes apply to the next event). Each event's handlers
// are the tree's callback list (platform/callbacks/CallbackList.h): a handler that throws is
// reported through its failure hook (the console's exception log) and the others still run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vestra/net/Ack.h"
#include "vestra/net/Callback.h"
#include "vestra/net/Decoder.h"
#include "vestra/net/Encoder.h"
#include "vestra/net/Packet.h"
#include "vestra/net/Parser.h"
#include "vestra/net/SendTask.h"
#include "vestra/net/SocketIOEvent.h"
#include "vestra/net/VSocketConfig.h"
#include "vestra/platform/callbacks/CallbackList.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/json/JsonObject.h"
#include "vestra/platform/threads/HandoffQueue.h"
#include "vestra/platform/websocket/WebSocket.h"

namespace Vestra::Net {

using platform::json::JsonObject;
using platform::websocket::WebSocket;

class SocketIOComponent : public platform::engine::Behaviour {
 public:
  using EventCallback = Callback<const SocketIOEvent&>;
  // Receives every text frame instead of the component's own decoding (the form given to Init).
  using MessageHandler = std::function<void(WebSocket& sender, const std::string& message)>;
  using CompletionCallback = std::function<void(bool)>;

  SocketIOComponent();
  ~SocketIOComponent() override;

  std::string url;
  VSocketConfig config;

  // Sets up the state; connects when config.autoConnect. Without onMessage the component
  // decodes frames itself (_OnMessage).
  void Init(std::string url, std::optional<VSocketConfig> config = std::nullopt, MessageHandler onMessage = nullptr);
  // Opens a new transport for url and starts the connection and ping loops. A connection
  // already running is stopped first.
  void Connect();
  // Sends the disconnect packet (when connected) and stops the loops, which close the transport.
  void Close();

  bool IsConnected() const { return flags_->connected.load(); }
  // The transport of the last Connect (nullptr before).
  std::shared_ptr<WebSocket> socket() const;
  // The session id of the server's open packet ("" until then); set on the transport's thread.
  std::string sid() const;
  void SetSid(std::string sid);
  // A handshake header for the next connection; kept and applied when called before Connect.
  void SetHeader(const std::string& header, const std::string& value);

  void On(const std::string& ev, EventCallback callback);
  void Off(const std::string& ev, const EventCallback& callback);

  void Emit(const std::string& ev);
  void Emit(const std::string& ev, AckAction action);
  void Emit(const std::string& ev, const std::string& str);
  void Emit(const std::string& ev, const char* str) { Emit(ev, std::string(str)); }
  void Emit(const std::string& ev, const JsonObject& data);
  void Emit(const std::string& ev, const JsonObject& data, AckAction action);

  SendTask EmitAsync(const std::string& ev);
  SendTask EmitAsync(const std::string& ev, AckAction action);
  SendTask EmitAsync(const std::string& ev, const std::string& str);
  SendTask EmitAsync(const std::string& ev, const char* str) { return EmitAsync(ev, std::string(str)); }
  SendTask EmitAsync(const std::string& ev, const JsonObject& data);
  SendTask EmitAsync(const std::string& ev, const JsonObject& data, AckAction action);
  // onComplete runs on the transport's thread with the send result.
  void EmitAsync(const std::string& ev, CompletionCallback onComplete);
  void EmitAsync(const std::string& ev, AckAction action, CompletionCallback onComplete);
  void EmitAsync(const std::string& ev, const std::string& str, CompletionCallback onComplete);
  void EmitAsync(const std::string& ev, const char* str, CompletionCallback onComplete) {
    EmitAsync(ev, std::string(str), std::move(onComplete));
  }
  void EmitAsync(const std::string& ev, const JsonObject& data, CompletionCallback onComplete);
  void EmitAsync(const std::string& ev, const JsonObject& data, AckAction action, CompletionCallback onComplete);

  // An EVENT message whose JSON is parsed from raw (id -1: no acknowledgement).
  void EmitMessage(int32_t id, const std::string& raw);
  SendTask EmitMessageAsync(int32_t id, const std::string& raw);
  void EmitMessageAsync(int32_t id, const std::string& raw, CompletionCallback onComplete);
  void EmitPacket(const Packet& packet);
  SendTask EmitPacketAsync(const Packet& packet);
  void EmitPacketAsync(const Packet& packet, CompletionCallback onComplete);
  void EmitClose();

  // Calls the handlers of an event on the calling thread.
  void EmitEvent(const std::string& type);
  void EmitEvent(const SocketIOEvent& ev);
  // Completes the waiting acknowledgement of packet.id with packet.json.
  void InvokeAck(const Packet& packet);

  // Default handling of one received text frame (on the transport's thread).
  void _OnMessage(WebSocket& sender, const std::string& message);

  // Where diagnostic lines go; Init installs one that prints through Log::Print when
  // config.debug is set, unless one was set before.
  std::function<void(const std::string&)> debugMethod;

  // The per-frame update (the engine calls it; tests may too).
  void OnUpdate() override;
  void OnDestroy() override;
  void OnQuit() override;

  // Registers "Vestra.Net.SocketIOComponent" with the engine's type registry (field url).
  static void RegisterType();

  // Waiting acknowledgements (for diagnostics and tests).
  size_t PendingAcks() const;

 protected:
  void HandleOpen(const Packet& packet);
  void HandlePing();
  void HandlePong();
  void HandleMessage(const Packet& packet);
  void OnOpen(WebSocket& sender);
  void OnError(WebSocket& sender, const std::string& message);
  void OnClose(WebSocket& sender, const platform::websocket::CloseInfo& info);
  void RunSocketThread(std::shared_ptr<WebSocket> ws);
  void RunPingThread(std::shared_ptr<WebSocket> ws);

 private:
  struct SharedFlags {
    std::atomic<bool> connected{false};   // the client wants to be connected (Connect to Close)
    std::atomic<bool> thPinging{false};   // a ping is outstanding
    std::atomic<bool> thPong{false};      // the pong of the current ping arrived
    std::shared_ptr<std::atomic<bool>> wsConnected = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> stopping{false};    // the component is going away
  };

  std::string BuildRaw(const std::string& ev) const;
  std::string BuildRaw(const std::string& ev, const std::string& str) const;
  std::string BuildRaw(const std::string& ev, const JsonObject& data) const;
  int32_t RegisterAck(AckAction action);
  std::optional<Packet> MessagePacket(int32_t id, const std::string& raw);
  bool Debugging() const;
  void Debug(const std::string& line) const;
  void StopLoops();
  void Teardown();
  // Waits up to `duration` or until woken by Close, Connect or destruction; false when the
  // loops must end.
  void Sleep(std::chrono::milliseconds duration);

  MessageHandler OnMessage;
  mutable std::mutex sidLock_;
  std::string _sid;
  bool _debugIsDefault = false;
  std::unique_ptr<SharedFlags> flags_ = std::make_unique<SharedFlags>();
  std::thread socketThread, pingThread;
  std::shared_ptr<WebSocket> ws;
  mutable std::mutex wsLock_;  // guards ws (replaced by Connect, read by every thread)
  std::vector<std::pair<std::string, std::string>> headers_;
  Encoder encoder;
  Decoder decoder;
  Parser parser;

  mutable std::mutex handlersLock_;
  using EventHandlers = platform::callbacks::CallbackList<void(const SocketIOEvent&)>;
  std::map<std::string, std::shared_ptr<EventHandlers>, std::less<>> handlers;
  mutable std::mutex ackListLock_;
  std::deque<Ack> ackList;
  int32_t packetId = 0;

  platform::threads::HandoffQueue<SocketIOEvent> eventQueue;
  platform::threads::HandoffQueue<Packet> ackQueue;
  std::atomic<int64_t> oldestAck_{0};  // steady-clock ticks of ackList.front(), 0 when empty
  void UpdateOldestAck();              // under ackListLock_
  std::vector<SocketIOEvent> eventsNow_;  // the main thread's working copies, reused every frame
  std::vector<Packet> acksNow_;

  std::mutex wakeLock_;
  std::condition_variable wake_;
};

}  // namespace Vestra::Net
