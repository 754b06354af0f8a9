#include "vestra/net/SocketIOComponent.h"

#include <algorithm>
#include <cmath>

#include "vestra/net/SocketIOException.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/services/Log.h"

namespace Vestra::Net {

using Vestra::Core::Log;
using namespace std::chrono_literals;

namespace {
// A JSON string literal: quotes, backslashes and control characters escaped.
std::string Quote(const std::string& text) { return JsonObject::StringValue(text).Print(); }

constexpr std::chrono::milliseconds kMaxReconnectBackoff = 5000ms;
constexpr std::chrono::milliseconds kBriefConnection = 1000ms;

// How much of a refused frame's failure text is logged: a frame may be megabytes long.
constexpr std::size_t kLoggedFailureBytes = 300;

// The failure text as logged: cut after kLoggedFailureBytes bytes (at the start of a UTF-8
// character) and followed by "... (N bytes)", N being the frame's length.
std::string LoggedFailure(const std::string& text, std::size_t frameBytes) {
  if (text.size() <= kLoggedFailureBytes) return text;
  std::size_t cut = kLoggedFailureBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "... (" + std::to_string(frameBytes) + " bytes)";
}

double SecondsSince(int64_t steadyTicks) {
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::chrono::duration<double>(std::chrono::steady_clock::duration(now - steadyTicks)).count();
}
}  // namespace

SocketIOComponent::SocketIOComponent() = default;

SocketIOComponent::~SocketIOComponent() { Teardown(); }

void SocketIOComponent::RegisterType() {
  platform::engine::TypeRegistry::Register<SocketIOComponent>("Vestra.Net.SocketIOComponent").Field("url", &SocketIOComponent::url);
}

// ---------------------------------------------------------------------------------------------
// Set-up and connection

void SocketIOComponent::Init(std::string url, std::optional<VSocketConfig> config, MessageHandler onMessage) {
  StopLoops();
  this->config = config ? std::move(*config) : VSocketConfig::Default();
  if (onMessage) {
    OnMessage = [onMessage](WebSocket& sender, const std::string& message) { onMessage(sender, message); };
  } else {
    OnMessage = [this](WebSocket& sender, const std::string& message) { _OnMessage(sender, message); };
  }
  this->url = std::move(url);
  {
    std::lock_guard lock(handlersLock_);
    handlers.clear();
  }
  {
    std::lock_guard lock(ackListLock_);
    ackList.clear();
    packetId = 0;
    UpdateOldestAck();
  }
  eventQueue.Clear();
  ackQueue.Clear();
  SetSid("");
  flags_->connected.store(false);
  if (!debugMethod) {
    _debugIsDefault = true;
    debugMethod = [this](const std::string& line) {
      if (this->config.debug) Log::Print(line);
    };
  }
  if (this->config.autoConnect) Connect();
}

void SocketIOComponent::Connect() {
  StopLoops();
  std::shared_ptr<WebSocket> transport;
  try {
    transport = std::make_shared<WebSocket>(url);
  } catch (const std::exception& e) {
    Log::PrintError(std::string("[SocketIO] Cannot connect: ") + e.what());
    return;
  }
  for (const auto& [name, value] : headers_) transport->SetHeader(name, value);
  transport->OnOpen.Add([this](WebSocket& sender) { OnOpen(sender); });
  transport->OnError.Add([this](WebSocket& sender, const std::string& message) { OnError(sender, message); });
  transport->OnClose.Add(
      [this](WebSocket& sender, const platform::websocket::CloseInfo& info) { OnClose(sender, info); });
  transport->OnMessage.Add([this](WebSocket& sender, const std::string& message) {
    if (OnMessage) OnMessage(sender, message);
  });
  std::shared_ptr<WebSocket> previous;  // released outside the lock
  {
    std::lock_guard lock(wsLock_);
    previous = std::move(ws);
    ws = transport;
  }
  previous.reset();
  flags_->wsConnected->store(false);
  flags_->stopping.store(false);
  flags_->connected.store(true);
  socketThread = std::thread([this, transport] { RunSocketThread(transport); });
  pingThread = std::thread([this, transport] { RunPingThread(transport); });
}

void SocketIOComponent::Close() {
  auto transport = socket();
  if (transport && transport->IsConnected()) EmitClose();
  flags_->connected.store(false);
  {
    std::lock_guard lock(wakeLock_);
  }
  wake_.notify_all();
}

void SocketIOComponent::StopLoops() {
  flags_->connected.store(false);
  flags_->stopping.store(true);
  {
    std::lock_guard lock(wakeLock_);
  }
  wake_.notify_all();
  auto transport = socket();
  // A connect in progress is cut short, so the connection loop sees the stop at once.
  if (transport && (socketThread.joinable() || pingThread.joinable())) transport->Close();
  if (socketThread.joinable()) socketThread.join();
  if (pingThread.joinable()) pingThread.join();
  flags_->stopping.store(false);
}

std::string SocketIOComponent::sid() const {
  std::lock_guard lock(sidLock_);
  return _sid;
}

void SocketIOComponent::SetSid(std::string sid) {
  std::lock_guard lock(sidLock_);
  _sid = std::move(sid);
}

std::shared_ptr<WebSocket> SocketIOComponent::socket() const {
  std::lock_guard lock(wsLock_);
  return ws;
}

void SocketIOComponent::SetHeader(const std::string& header, const std::string& value) {
  auto transport = socket();
  if (transport) transport->SetHeader(header, value);
  for (auto& [name, v] : headers_) {
    if (name == header) {
      v = value;
      return;
    }
  }
  headers_.emplace_back(header, value);
}

void SocketIOComponent::Sleep(std::chrono::milliseconds duration) {
  std::unique_lock lock(wakeLock_);
  wake_.wait_for(lock, duration, [this] { return flags_->stopping.load() || !flags_->connected.load(); });
}

void SocketIOComponent::RunSocketThread(std::shared_ptr<WebSocket> transport) {
  const auto delay = std::chrono::milliseconds(std::max<int32_t>(config.reconnectDelay, 1));
  const auto cap = std::max(kMaxReconnectBackoff, delay);
  auto backoff = delay;
  std::optional<std::chrono::steady_clock::time_point> openedAt;
  auto pause = [&] {
    Sleep(backoff);
    backoff = std::min(backoff * 2, cap);
  };
  for (;;) {
    if (!flags_->connected.load() || flags_->stopping.load()) {
      transport->Close();
      return;
    }
    if (!transport->IsConnected()) {
      if (openedAt) {
        // A connection the server ended within a second counts as a failed attempt.
        bool brief = std::chrono::steady_clock::now() - *openedAt < kBriefConnection;
        openedAt.reset();
        if (brief) {
          pause();
          continue;
        }
        backoff = delay;
      }
      if (transport->Connect()) openedAt = std::chrono::steady_clock::now();
      else pause();  // failed at once (server down, port refused): wait before the next attempt
      continue;
    }
    Sleep(delay);
  }
}

void SocketIOComponent::RunPingThread(std::shared_ptr<WebSocket> transport) {
  const auto pongTimeout = std::chrono::milliseconds(static_cast<int64_t>(std::floor(config.pingTimeout * 1000.0)));
  const auto interval = std::chrono::milliseconds(static_cast<int64_t>(std::floor(config.pingInterval * 1000.0)));
  const auto delay = std::chrono::milliseconds(std::max<int32_t>(config.reconnectDelay, 1));
  auto running = [this] { return flags_->connected.load() && !flags_->stopping.load(); };
  for (;;) {
    while (running() && !flags_->wsConnected->load()) Sleep(delay);
    if (!running()) return;

    flags_->thPinging.store(true);
    flags_->thPong.store(false);
    EmitPacket(Packet(EnginePacketType::PING));
    auto start = std::chrono::steady_clock::now();
    {
      std::unique_lock lock(wakeLock_);
      while (transport->IsConnected() && flags_->thPinging.load() && running() &&
             std::chrono::steady_clock::now() - start < pongTimeout) {
        auto left = pongTimeout - (std::chrono::steady_clock::now() - start);
        wake_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(200ms, left));
      }
    }
    if (!running()) return;
    if (!flags_->thPong.load()) transport->Close();  // the connection loop opens it again
    Sleep(interval);
  }
}

// ---------------------------------------------------------------------------------------------
// Handlers

void SocketIOComponent::On(const std::string& ev, EventCallback callback) {
  if (!callback) return;
  std::lock_guard lock(handlersLock_);
  auto& list = handlers[ev];
  if (!list) list = std::make_shared<EventHandlers>();
  list->Add(std::move(callback));
}

void SocketIOComponent::Off(const std::string& ev, const EventCallback& callback) {
  std::string line;
  {
    std::lock_guard lock(handlersLock_);
    auto it = handlers.find(ev);
    if (it == handlers.end()) {
      line = "[SocketIO] No callbacks registered for event: " + ev;
    } else if (!it->second->RemoveFirst(callback)) {
      line = "[SocketIO] Couldn't remove callback action for event: " + ev;
    } else if (it->second->Empty()) {
      handlers.erase(it);
    }
  }
  if (!line.empty()) Debug(line);
}

void SocketIOComponent::EmitEvent(const std::string& type) { EmitEvent(SocketIOEvent(type)); }

void SocketIOComponent::EmitEvent(const SocketIOEvent& ev) {
  std::shared_ptr<const EventHandlers> list;
  {
    std::lock_guard lock(handlersLock_);
    auto it = handlers.find(ev.name);
    if (it == handlers.end()) return;
    list = it->second;
  }
  list->Invoke(ev);
}

// ---------------------------------------------------------------------------------------------
// Sending

std::string SocketIOComponent::BuildRaw(const std::string& ev) const { return "[" + Quote(ev) + "]"; }

std::string SocketIOComponent::BuildRaw(const std::string& ev, const std::string& str) const {
  return "[" + Quote(ev) + "," + Quote(str) + "]";
}

std::string SocketIOComponent::BuildRaw(const std::string& ev, const JsonObject& data) const {
  return "[" + Quote(ev) + "," + data.Print() + "]";
}

int32_t SocketIOComponent::RegisterAck(AckAction action) {
  // Registered before the message goes out, so that a fast reply always finds it.
  std::lock_guard lock(ackListLock_);
  packetId = packetId == INT32_MAX ? 1 : packetId + 1;
  ackList.emplace_back(packetId, std::chrono::system_clock::now(), std::move(action));
  UpdateOldestAck();
  return packetId;
}

void SocketIOComponent::Emit(const std::string& ev) { EmitMessage(-1, BuildRaw(ev)); }
void SocketIOComponent::Emit(const std::string& ev, AckAction action) {
  int32_t id = RegisterAck(std::move(action));
  EmitMessage(id, BuildRaw(ev));
}
void SocketIOComponent::Emit(const std::string& ev, const std::string& str) { EmitMessage(-1, BuildRaw(ev, str)); }
void SocketIOComponent::Emit(const std::string& ev, const JsonObject& data) { EmitMessage(-1, BuildRaw(ev, data)); }
void SocketIOComponent::Emit(const std::string& ev, const JsonObject& data, AckAction action) {
  int32_t id = RegisterAck(std::move(action));
  EmitMessage(id, BuildRaw(ev, data));
}

SendTask SocketIOComponent::EmitAsync(const std::string& ev) { return EmitMessageAsync(-1, BuildRaw(ev)); }
SendTask SocketIOComponent::EmitAsync(const std::string& ev, AckAction action) {
  int32_t id = RegisterAck(std::move(action));
  return EmitMessageAsync(id, BuildRaw(ev));
}
SendTask SocketIOComponent::EmitAsync(const std::string& ev, const std::string& str) {
  return EmitMessageAsync(-1, BuildRaw(ev, str));
}
SendTask SocketIOComponent::EmitAsync(const std::string& ev, const JsonObject& data) {
  return EmitMessageAsync(-1, BuildRaw(ev, data));
}
SendTask SocketIOComponent::EmitAsync(const std::string& ev, const JsonObject& data, AckAction action) {
  int32_t id = RegisterAck(std::move(action));
  return EmitMessageAsync(id, BuildRaw(ev, data));
}

void SocketIOComponent::EmitAsync(const std::string& ev, CompletionCallback onComplete) {
  EmitMessageAsync(-1, BuildRaw(ev), std::move(onComplete));
}
void SocketIOComponent::EmitAsync(const std::string& ev, AckAction action, CompletionCallback onComplete) {
  int32_t id = RegisterAck(std::move(action));
  EmitMessageAsync(id, BuildRaw(ev), std::move(onComplete));
}
void SocketIOComponent::EmitAsync(const std::string& ev, const std::string& str, CompletionCallback onComplete) {
  EmitMessageAsync(-1, BuildRaw(ev, str), std::move(onComplete));
}
void SocketIOComponent::EmitAsync(const std::string& ev, const JsonObject& data, CompletionCallback onComplete) {
  EmitMessageAsync(-1, BuildRaw(ev, data), std::move(onComplete));
}
void SocketIOComponent::EmitAsync(const std::string& ev, const JsonObject& data, AckAction action,
                                  CompletionCallback onComplete) {
  int32_t id = RegisterAck(std::move(action));
  EmitMessageAsync(id, BuildRaw(ev, data), std::move(onComplete));
}

std::optional<Packet> SocketIOComponent::MessagePacket(int32_t id, const std::string& raw) {
  try {
    return Packet(EnginePacketType::MESSAGE, SocketPacketType::EVENT, 0, "/", id, JsonObject::Parse(raw));
  } catch (const std::exception& e) {
    Log::PrintError("[SocketIO] Event message not sent: " + raw + " is not valid JSON (" + e.what() + ")");
    return std::nullopt;
  }
}

void SocketIOComponent::EmitMessage(int32_t id, const std::string& raw) {
  if (auto packet = MessagePacket(id, raw)) EmitPacket(*packet);
}

SendTask SocketIOComponent::EmitMessageAsync(int32_t id, const std::string& raw) {
  if (auto packet = MessagePacket(id, raw)) return EmitPacketAsync(*packet);
  auto state = std::make_shared<SendTask::State>();
  state->done.store(true);
  return SendTask(state, flags_->wsConnected);
}

void SocketIOComponent::EmitMessageAsync(int32_t id, const std::string& raw, CompletionCallback onComplete) {
  if (auto packet = MessagePacket(id, raw)) EmitPacketAsync(*packet, std::move(onComplete));
  else if (onComplete) onComplete(false);
}

void SocketIOComponent::EmitPacket(const Packet& packet) {
  if (Debugging()) Debug("[SocketIO] " + packet.ToString());
  std::string text = encoder.Encode(packet);
  auto transport = socket();
  if (!transport) {
    Log::PrintError("[SocketIO] Not sent, the client is not connected (call Connect first): " +
                    Net::ToString(packet.enginePacketType) + " packet");
    return;
  }
  transport->Send(text);
}

SendTask SocketIOComponent::EmitPacketAsync(const Packet& packet) {
  auto state = std::make_shared<SendTask::State>();
  EmitPacketAsync(packet, [state](bool ok) {
    state->result.store(ok);
    state->done.store(true);
  });
  return SendTask(state, flags_->wsConnected);
}

void SocketIOComponent::EmitPacketAsync(const Packet& packet, CompletionCallback onComplete) {
  if (Debugging()) Debug("[SocketIO] " + packet.ToString());
  std::string text = encoder.Encode(packet);
  auto transport = socket();
  if (!transport) {
    Log::PrintError("[SocketIO] Not sent, the client is not connected (call Connect first): " +
                    Net::ToString(packet.enginePacketType) + " packet");
    if (onComplete) onComplete(false);
    return;
  }
  transport->SendAsync(std::move(text), std::move(onComplete));
}

void SocketIOComponent::EmitClose() {
  EmitPacket(Packet(EnginePacketType::MESSAGE, SocketPacketType::DISCONNECT, 0, "/", -1, JsonObject::Parse("")));
}

// ---------------------------------------------------------------------------------------------
// Receiving

void SocketIOComponent::_OnMessage(WebSocket& sender, const std::string& message) {
  if (Debugging()) Debug("[SocketIO] Raw message: " + message);
  try {
    Packet packet = decoder.Decode(message);
    switch (packet.enginePacketType) {
      case EnginePacketType::OPEN: HandleOpen(packet); break;
      case EnginePacketType::CLOSE: EmitEvent(config.eventCloseName); break;
      case EnginePacketType::PING: HandlePing(); break;
      case EnginePacketType::PONG: HandlePong(); break;
      case EnginePacketType::MESSAGE: HandleMessage(packet); break;
      default: break;
    }
  } catch (const SocketIOException& e) {
    // The frame is dropped; the connection stays up.
    Log::PrintError("[SocketIO] " + LoggedFailure(e.what(), message.size()));
  }
}

void SocketIOComponent::HandleOpen(const Packet& packet) {
  std::optional<JsonObject> sid = packet.json ? packet.json->Get("sid") : std::nullopt;
  std::string text = sid ? sid->str() : std::string();
  if (Debugging()) Debug("[SocketIO] Socket.IO sid: " + text);
  SetSid(text);
  EmitEvent(config.eventOpenName);
}

void SocketIOComponent::HandlePing() { EmitPacket(Packet(EnginePacketType::PONG)); }

void SocketIOComponent::HandlePong() {
  flags_->thPong.store(true);
  flags_->thPinging.store(false);
  {
    std::lock_guard lock(wakeLock_);
  }
  wake_.notify_all();
}

void SocketIOComponent::HandleMessage(const Packet& packet) {
  if (!packet.json) return;
  if (packet.socketPacketType == SocketPacketType::ACK) {
    bool waiting;
    {
      std::lock_guard lock(ackListLock_);
      waiting = std::any_of(ackList.begin(), ackList.end(), [&](const Ack& a) { return a.packetId == packet.id; });
    }
    if (waiting) {
      ackQueue.Push(packet);
    } else {
      Debug("[SocketIO] Ack received for invalid Action: " + std::to_string(packet.id));
    }
  } else if (packet.socketPacketType == SocketPacketType::EVENT) {
    eventQueue.Push(parser.Parse(*packet.json));
  }
}

void SocketIOComponent::InvokeAck(const Packet& packet) {
  std::optional<Ack> ack;
  {
    std::lock_guard lock(ackListLock_);
    auto it = std::find_if(ackList.begin(), ackList.end(), [&](const Ack& a) { return a.packetId == packet.id; });
    if (it == ackList.end()) return;
    ack.emplace(std::move(*it));
    ackList.erase(it);
    UpdateOldestAck();
  }
  ack->Invoke(packet.json ? *packet.json : JsonObject());
}

size_t SocketIOComponent::PendingAcks() const {
  std::lock_guard lock(ackListLock_);
  return ackList.size();
}

// ---------------------------------------------------------------------------------------------
// Transport notifications

void SocketIOComponent::OnOpen(WebSocket&) { EmitEvent(config.eventOpenName); }

void SocketIOComponent::OnError(WebSocket&, const std::string& message) {
  if (Debugging()) Debug("[SocketIO] Error: " + message);
  if (platform::engine::Engine::IsRunning())
    EmitEvent(SocketIOEvent(config.eventErrorName, JsonObject::StringValue(message)));
}

void SocketIOComponent::OnClose(WebSocket&, const platform::websocket::CloseInfo&) {
  EmitEvent(config.eventCloseName);
}

// ---------------------------------------------------------------------------------------------
// Frame and lifecycle

namespace {

template <class T, class F>
void DrainInOrder(std::vector<T>& items, F&& handle) {
  size_t done = 0;
  try {
    while (done < items.size()) {
      T item = std::move(items[done++]);
      handle(item);
    }
  } catch (...) {
    items.erase(items.begin(), items.begin() + std::ptrdiff_t(done));
    throw;
  }
  items.clear();
}

}  // namespace

void SocketIOComponent::OnUpdate() {
  // The queues are locked only when something was queued: the receive thread then never waits
  // for a frame that merely looks. Events first, then acknowledgements, each in arrival order.
  // An event handler's failure is reported by its list and the others run; an acknowledgement
  // callback that throws leaves what it has not reached for the next frame. Nothing runs twice.
  eventQueue.TakeAll(eventsNow_);
  DrainInOrder(eventsNow_, [this](const SocketIOEvent& ev) { EmitEvent(ev); });
  ackQueue.TakeAll(acksNow_);
  DrainInOrder(acksNow_, [this](const Packet& packet) { InvokeAck(packet); });

  auto transport = socket();
  bool now = transport && transport->IsConnected();
  if (now != flags_->wsConnected->load()) {
    flags_->wsConnected->store(now);
    EmitEvent(now ? config.eventConnectName : config.eventDisconnectName);
  }

  // The oldest waiting acknowledgement's creation time is mirrored in oldestAck_ (0: none).
  int64_t oldest = oldestAck_.load(std::memory_order_acquire);
  if (oldest != 0 && SecondsSince(oldest) >= config.ackExpirationTime) {
    std::lock_guard lock(ackListLock_);
    if (!ackList.empty() && ackList.front().AgeSeconds() >= config.ackExpirationTime) ackList.pop_front();
    UpdateOldestAck();
  }
}

void SocketIOComponent::UpdateOldestAck() {
  oldestAck_.store(ackList.empty() ? 0 : ackList.front().createdTicks(), std::memory_order_release);
}

void SocketIOComponent::OnDestroy() { Teardown(); }

void SocketIOComponent::Teardown() {
  // No disconnect packet: the loops stop, then the transport closes without calling back.
  StopLoops();
  std::shared_ptr<WebSocket> transport;
  {
    std::lock_guard lock(wsLock_);
    transport = std::move(ws);
  }
  if (transport) {
    transport->OnOpen.Clear();
    transport->OnError.Clear();
    transport->OnClose.Clear();
    transport->OnMessage.Clear();
    transport->Close();
  }
}

void SocketIOComponent::OnQuit() { Close(); }

bool SocketIOComponent::Debugging() const { return debugMethod && (!_debugIsDefault || config.debug); }

void SocketIOComponent::Debug(const std::string& line) const {
  if (Debugging()) debugMethod(line);
}

}  // namespace Vestra::Net
