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
// Protocol: Engine.IO 3 / Socket.IO protocol 4 by default (the server must accept protocol-3
// clients), or Engine.IO 4 / Socket.IO protocol 5, chosen by config.protocol or else by the
// URL's EIO (Init sets `protocol`). Events with at most one argument (an object, a string, or
// bytes: a binary event), acknowledgements both ways, namespaces (Of). docs/socketio.md has the
// protocol subset of each version and the details.
//
//   io->EmitBytes("frame", bytes, [](const JsonObject& reply, const std::vector<std::string>& buffers) { ... });
//   io->On("state", [](const SocketIOEvent& e) { if (auto* b = e.bytes()) ...; });
//   io->On("ask", [io](const SocketIOEvent& e) { io->Acknowledge(e, JsonObject::Parse("[\"ok\"]")); });
//   io->Of("/chat").Connect();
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
#include "vestra/net/BinaryAssembler.h"
#include "vestra/net/Callback.h"
#include "vestra/net/Decoder.h"
#include "vestra/net/Encoder.h"
#include "vestra/net/Packet.h"
#include "vestra/net/Parser.h"
#include "vestra/net/SendTask.h"
#include "vestra/net/SocketIOEvent.h"
#include "vestra/net/SocketIONamespace.h"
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
  // The Engine.IO protocol spoken, 3 or 4: config.protocol when set, else the URL's EIO, else 3
  // (set by Init).
  int32_t protocol = 3;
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
  // A binary event: ["ev", {"_placeholder":true,"num":0}] with `bytes` as its attachment (a
  // binary frame after the text).
  void EmitBytes(const std::string& ev, std::string bytes);
  void EmitBytes(const std::string& ev, std::string bytes, BinaryAckAction action);
  // Answers a server event that waits for an acknowledgement (ev.id >= 0) on its namespace with
  // the JSON array `args`; with buffers, a binary acknowledgement whose placeholders in `args`
  // stand for them.
  void Acknowledge(const SocketIOEvent& ev, const JsonObject& args, std::vector<std::string> buffers = {});

  // The namespace `nsp` (starts with "/", holds no ",", is not "/" itself: that one is the
  // component), made on first use; it lives as long as the component. std::invalid_argument
  // for another name.
  SocketIONamespace& Of(const std::string& nsp);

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
  // Default handling of one received binary frame: an attachment of the waiting binary packet
  // (under protocol 3 after its message type byte 4). Ignored with an own message handler.
  void _OnBinary(WebSocket& sender, const std::string& bytes);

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
  friend class SocketIONamespace;

  struct SharedFlags {
    std::atomic<bool> connected{false};   // the client wants to be connected (Connect to Close)
    std::atomic<bool> thPinging{false};   // a ping is outstanding
    std::atomic<bool> thPong{false};      // the pong of the current ping arrived
    std::atomic<uint64_t> opened{0};      // connections the socket thread opened so far
    std::shared_ptr<std::atomic<bool>> wsConnected = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> stopping{false};    // the component is going away
  };

  std::string BuildRaw(const std::string& ev) const;
  std::string BuildRaw(const std::string& ev, const std::string& str) const;
  std::string BuildRaw(const std::string& ev, const JsonObject& data) const;
  int32_t RegisterAck(AckAction action);
  std::optional<Packet> MessagePacket(int32_t id, const std::string& raw, const std::string& nsp = "/",
                                      std::vector<std::string> buffers = {});
  int32_t RegisterAck(BinaryAckAction action);
  // Encodes and sends a packet with its attachments; async with onComplete (may be empty).
  void Transmit(Packet packet, CompletionCallback onComplete, bool async);
  // Sends a packet's text and attachments (held when `holdable` and nsp's connect is pending).
  void Deliver(bool holdable, const std::string& nsp, std::string text, std::vector<std::string> buffers,
               CompletionCallback onComplete, bool async, EnginePacketType type);
  // An EVENT of "/" whose raw JSON the component built itself.
  void EmitBuilt(int32_t id, const std::string& raw);
  // Keeps a packet of a namespace whose connect the server has not accepted yet; false when
  // it may go now.
  bool Hold(const std::string& nsp, std::vector<WebSocket::Frame>& frames, CompletionCallback& onComplete, bool async);
  bool Pending(const std::string& nsp) const;  // under heldLock_
  // The server accepted nsp's connect: marks it and sends what was held for it.
  void Accepted(const std::string& nsp);
  // The connection ended or began anew: nothing is connected, held packets are dropped.
  void ResetNamespaces(bool raiseDisconnect);
  void ConnectNamespace(SocketIONamespace& ns);
  std::optional<JsonObject> AuthPayload(const std::optional<JsonObject>& own) const;
  SocketIONamespace* FindNamespace(const std::string& nsp) const;
  void Dispatch(const SocketIOEvent& ev);  // by namespace
  void BinaryFailure(WebSocket& sender, const std::string& text);
  void RunHeartbeatWatch(const std::shared_ptr<WebSocket>& transport);
  std::string TransportUrl() const;
  std::vector<WebSocket::Frame> Frames(std::string text, std::vector<std::string> buffers) const;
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

  std::atomic<bool> ownMessageHandler_{false};  // Init got an onMessage: binary frames are ignored
  std::mutex assemblerLock_;
  BinaryAssembler assembler_;
  mutable std::mutex namespacesLock_;
  std::map<std::string, std::unique_ptr<SocketIONamespace>, std::less<>> namespaces_;
  std::atomic<bool> rootConnected_{false};  // protocol 4: the server accepted the connect of "/"
  struct Held {
    std::string nsp;
    std::vector<WebSocket::Frame> frames;
    CompletionCallback onComplete;
    bool async;
  };
  mutable std::mutex heldLock_;  // guards held_ and the namespaces' connected flags' changes
  std::deque<Held> held_;
  // Protocol 4 heartbeat: the server pings every pingInterval ms and gives pingTimeout ms more.
  std::atomic<int64_t> serverPingInterval_{25000}, serverPingTimeout_{20000};
  std::atomic<int64_t> lastHeard_{0};  // steady-clock ticks of the open packet or the last ping
};

}  // namespace Vestra::Net
