/*
 * Keeps a Socket.IO connection over a WebSocket alive and moves packets between the game and the
 * transport. Connect starts two threads: one reopens the transport after a drop, the other sends
 * pings (protocol 3) or watches for the server's pings (protocol 4). Incoming frames are decoded,
 * joined with their attachments and queued, and OnUpdate hands the queued events and
 * acknowledgements to the handlers. Outgoing packets pass through Deliver, which holds those for a
 * namespace still awaiting the server's acceptance until Accepted releases them.
 */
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

// Upper limit of the doubling wait between connection attempts. A configured reconnectDelay above
// it becomes the limit itself.
constexpr std::chrono::milliseconds kMaxReconnectBackoff = 5000ms;
constexpr std::chrono::milliseconds kBriefConnection = 1000ms;

// How much of a refused frame's failure text is logged: a frame may be megabytes long.
constexpr std::size_t kLoggedFailureBytes = 300;

// The failure text as logged: cut after kLoggedFailureBytes bytes (at the start of a UTF-8
// character) and followed by "... (N bytes)", N being the frame's length.
std::string LoggedFailure(const std::string& text, std::size_t frameBytes) {
  if (text.size() <= kLoggedFailureBytes) return text;
  // The text is longer than the limit here, so text[cut] exists. If a three-byte character fills
  // bytes 299 to 301, text[300] is a continuation byte, cut steps back to 299, and the whole
  // character is left out.
  std::size_t cut = kLoggedFailureBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "... (" + std::to_string(frameBytes) + " bytes)";
}

// The EIO parameter of a URL's query: 3 or 4, 0 when it has none (or another value).
int EioOf(const std::string& url) {
  auto query = url.find('?');
  if (query == std::string::npos) return 0;
  // Starts at the "?" and then jumps from "&" to "&", so "EIO=" counts just at the start of a
  // parameter. In "?a=1&EIO=4" the first look finds "a=1&", the second finds the parameter and
  // gives 4.
  for (size_t at = query; at != std::string::npos && at < url.size(); at = url.find('&', at + 1)) {
    if (url.compare(at + 1, 4, "EIO=") == 0) {
      char digit = at + 5 < url.size() ? url[at + 5] : '\0';
      // The digit must end the parameter: "EIO=4#x" gives 4, but "EIO=40" gives 0.
      bool alone = at + 6 >= url.size() || url[at + 6] == '&' || url[at + 6] == '#';
      return alone && (digit == '3' || digit == '4') ? digit - '0' : 0;
    }
  }
  return 0;
}

// The placeholder of attachment 0, the argument of EmitBytes.
const std::string kFirstPlaceholder = R"({"_placeholder":true,"num":0})";

// steadyTicks must be a raw count of steady_clock ticks. That clock never runs backwards, so a
// changed system time does not make an acknowledgement expire early or late.
double SecondsSince(int64_t steadyTicks) {
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::chrono::duration<double>(std::chrono::steady_clock::duration(now - steadyTicks)).count();
}
}  // namespace

SocketIOComponent::SocketIOComponent() = default;

// Destroying a std::thread that is still joinable ends the program, so the loops are joined here
// even when OnDestroy never ran. After OnDestroy, the second Teardown finds no thread and no
// transport left.
SocketIOComponent::~SocketIOComponent() { Teardown(); }

void SocketIOComponent::RegisterType() {
  platform::engine::TypeRegistry::Register<SocketIOComponent>("Vestra.Net.SocketIOComponent").Field("url", &SocketIOComponent::url);
}

// ---------------------------------------------------------------------------------------------
// Set-up and connection

void SocketIOComponent::Init(std::string url, std::optional<VSocketConfig> config, MessageHandler onMessage) {
  // Both threads read config and protocol without a lock, so they have to be gone before anything
  // below is replaced.
  StopLoops();
  this->config = config ? std::move(*config) : VSocketConfig::Default();
  // With its own handler the game takes over the frames: _OnBinary then ignores binary frames,
  // Pending holds nothing back, and OnUpdate counts an open transport as connected without waiting
  // for the accept of "/".
  ownMessageHandler_ = static_cast<bool>(onMessage);
  if (onMessage) {
    OnMessage = [onMessage](WebSocket& sender, const std::string& message) { onMessage(sender, message); };
  } else {
    OnMessage = [this](WebSocket& sender, const std::string& message) { _OnMessage(sender, message); };
  }
  this->url = std::move(url);
  int fromUrl = EioOf(this->url);
  // A configured 3 or 4 wins over the URL. Otherwise the URL's EIO decides, and 3 is the last
  // resort: config 0 with "?EIO=4" gives 4, config 0 without EIO gives 3, and config 7 is logged
  // and then treated like 0.
  if (this->config.protocol == 3 || this->config.protocol == 4) {
    protocol = this->config.protocol;
  } else {
    if (this->config.protocol != 0)
      Log::PrintError("[SocketIO] config.protocol must be 0 (the URL's EIO decides), 3 or 4, not " +
                      std::to_string(this->config.protocol) + "; the URL decides");
    protocol = fromUrl != 0 ? fromUrl : 3;
  }
  {
    std::lock_guard lock(handlersLock_);
    handlers.clear();
  }
  {
    std::lock_guard lock(namespacesLock_);
    // The namespace objects are reset but stay in the map, because Of has handed out references to
    // them. With wanted_ cleared, HandleOpen does not connect them again until the game asks.
    for (auto& [name, ns] : namespaces_) {
      ns->wanted_.store(false);
      std::lock_guard nsLock(ns->lock_);
      ns->handlers_.clear();
      ns->auth_.reset();
    }
  }
  // Packets still held for the old connection are dropped here, and their completion callbacks get
  // false. No disconnect events are queued.
  ResetNamespaces(false);
  {
    std::lock_guard lock(assemblerLock_);
    assembler_.Reset();
  }
  {
    // The list, the id counter and the mirrored time change together under one lock. The first
    // acknowledgement after this gets id 1 again.
    std::lock_guard lock(ackListLock_);
    ackList.clear();
    packetId = 0;
    UpdateOldestAck();
  }
  // Events and acknowledgements still queued from the old connection must not reach handlers
  // registered after this call.
  eventQueue.Clear();
  ackQueue.Clear();
  SetSid("");
  flags_->connected.store(false);
  // A debugMethod the game has set is kept. The default one is marked, so that Debugging can tie
  // it to config.debug, which it looks up at each line rather than storing the value.
  if (!debugMethod) {
    _debugIsDefault = true;
    debugMethod = [this](const std::string& line) {
      if (this->config.debug) Log::Print(line);
    };
  }
  // Comes last, because the threads Connect starts use the settings, lists and flags prepared
  // above.
  if (this->config.autoConnect) Connect();
}

void SocketIOComponent::Connect() {
  // Ends the threads of an earlier Connect first: assigning to a std::thread that is still
  // joinable would end the program.
  StopLoops();
  std::shared_ptr<WebSocket> transport;
  // When the transport cannot be created, the failure is logged and no thread is started. The
  // previous transport stays in ws, with its loops already stopped.
  try {
    transport = std::make_shared<WebSocket>(TransportUrl());
  } catch (const std::exception& e) {
    Log::PrintError(std::string("[SocketIO] Cannot connect: ") + e.what());
    return;
  }
  // Headers are remembered by the component, so a new transport gets those that were set on an
  // earlier one or before any existed.
  for (const auto& [name, value] : headers_) transport->SetHeader(name, value);
  transport->OnOpen.Add([this](WebSocket& sender) { OnOpen(sender); });
  transport->OnError.Add([this](WebSocket& sender, const std::string& message) { OnError(sender, message); });
  transport->OnClose.Add(
      [this](WebSocket& sender, const platform::websocket::CloseInfo& info) { OnClose(sender, info); });
  // OnMessage is looked up for each frame rather than captured, so a handler replaced later takes
  // effect on this transport too.
  transport->OnMessage.Add([this](WebSocket& sender, const std::string& message) {
    if (OnMessage) OnMessage(sender, message);
  });
  transport->OnBinary.Add([this](WebSocket& sender, const std::string& bytes) { _OnBinary(sender, bytes); });
  std::shared_ptr<WebSocket> previous;  // released outside the lock
  {
    std::lock_guard lock(wsLock_);
    previous = std::move(ws);
    ws = transport;
  }
  previous.reset();
  // Starting from false makes OnUpdate see the new connection as a change and raise the connect
  // event, even if the old one was still up.
  flags_->wsConnected->store(false);
  flags_->stopping.store(false);
  // Must be set before the threads start: both loops return as soon as they find connected false.
  flags_->connected.store(true);
  // Each thread holds its own reference to the transport, so the object lives until the loop has
  // returned, even if ws is replaced meanwhile.
  socketThread = std::thread([this, transport] { RunSocketThread(transport); });
  pingThread = std::thread([this, transport] { RunPingThread(transport); });
}

void SocketIOComponent::Close() {
  auto transport = socket();
  // The disconnect packet has to go out before connected is cleared, since the connection loop
  // closes the transport once it sees that flag. Close does not wait for the threads; they are
  // joined by the next StopLoops.
  if (transport && transport->IsConnected()) EmitClose();
  flags_->connected.store(false);
  ResetNamespaces(false);
  {
    // The empty locked block closes a gap: a sleeper that has just found its condition false still
    // holds wakeLock_ until it really waits. Taking the lock once before notifying means the
    // wake-up cannot fall in between and be missed.
    std::lock_guard lock(wakeLock_);
  }
  wake_.notify_all();
}

// Blocks until both threads have returned. It must not run on either of them, since a thread
// cannot join itself.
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
  // Cleared again once the threads are gone. connected stays false, so Sleep would still return at
  // once until the next Connect.
  flags_->stopping.store(false);
}

std::string SocketIOComponent::sid() const {
  // Returns a copy made under the lock, because HandleOpen may replace the text while another
  // thread reads it.
  std::lock_guard lock(sidLock_);
  return _sid;
}

void SocketIOComponent::SetSid(std::string sid) {
  std::lock_guard lock(sidLock_);
  _sid = std::move(sid);
}

std::shared_ptr<WebSocket> SocketIOComponent::socket() const {
  // Callers get their own reference, so a transport they are using stays alive even when Connect
  // or Teardown takes it out of ws at the same moment.
  std::lock_guard lock(wsLock_);
  return ws;
}

void SocketIOComponent::SetHeader(const std::string& header, const std::string& value) {
  auto transport = socket();
  // Applied to the current transport and also stored for the ones Connect creates later. Names are
  // compared exactly, so "Origin" and "origin" are kept as two entries.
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
  // Returns early on a stop or a Close, so neither loop has to sit out a long backoff. A spurious
  // wake-up or the notify of HandlePong does not end the sleep, because the condition is checked
  // again.
  wake_.wait_for(lock, duration, [this] { return flags_->stopping.load() || !flags_->connected.load(); });
}

void SocketIOComponent::RunSocketThread(std::shared_ptr<WebSocket> transport) {
  // At least 1 ms, because a delay of 0 or less would turn the loops into busy waiting and leave
  // the doubling stuck at 0.
  const auto delay = std::chrono::milliseconds(std::max<int32_t>(config.reconnectDelay, 1));
  const auto cap = std::max(kMaxReconnectBackoff, delay);
  auto backoff = delay;
  std::optional<std::chrono::steady_clock::time_point> openedAt;
  // Sleeps first and doubles afterwards. With a reconnectDelay of 1000 the waits are 1000, 2000,
  // 4000, 5000 and then 5000 ms each time.
  auto pause = [&] {
    Sleep(backoff);
    backoff = std::min(backoff * 2, cap);
  };
  for (;;) {
    if (!flags_->connected.load() || flags_->stopping.load()) {
      // Closing is left to this thread, so Close merely has to clear the flag and wake it.
      transport->Close();
      return;
    }
    if (!transport->IsConnected()) {
      // Set when this loop had a connection that has since ended. It is cleared before the pause,
      // so the next round goes straight to a new attempt and does not judge the same connection
      // twice.
      if (openedAt) {
        // A connection the server ended within a second counts as a failed attempt.
        bool brief = std::chrono::steady_clock::now() - *openedAt < kBriefConnection;
        openedAt.reset();
        if (brief) {
          pause();
          continue;
        }
        // A connection that lasted a second or more starts the backoff afresh, and the first
        // attempt to reopen it follows without a wait.
        backoff = delay;
      }
      if (transport->Connect()) {
        openedAt = std::chrono::steady_clock::now();
        // The count identifies the connection. The ping thread compares it to tell whether a
        // missing pong belongs to a connection that is already gone.
        flags_->opened.fetch_add(1);
      }
      else pause();  // failed at once (server down, port refused): wait before the next attempt
      continue;
    }
    // While the connection is up, this loop just looks again every reconnectDelay, so a drop may
    // go unnoticed for that long.
    Sleep(delay);
  }
}

std::string SocketIOComponent::TransportUrl() const {
  // A URL that names an EIO is used unchanged, even with a value EioOf does not accept, so that no
  // second EIO is added. Otherwise, with protocol 4, "/socket.io/" becomes
  // "/socket.io/?EIO=4&transport=websocket".
  if (EioOf(url) != 0 || url.find("EIO=") != std::string::npos) return url;
  std::string out = url;
  out += out.find('?') == std::string::npos ? '?' : '&';
  out += "EIO=" + std::to_string(protocol);
  if (url.find("transport=") == std::string::npos) out += "&transport=websocket";
  return out;
}

void SocketIOComponent::RunHeartbeatWatch(const std::shared_ptr<WebSocket>& transport) {
  // Protocol 4: the server pings; a server silent for pingInterval + pingTimeout is gone.
  auto running = [this] { return flags_->connected.load() && !flags_->stopping.load(); };
  while (running()) {
    // 0 means there is nothing to measure: no handshake has been seen yet, or the silence was
    // already acted on. HandleOpen and HandlePing store the current time.
    int64_t heard = lastHeard_.load();
    if (heard != 0 && transport->IsConnected()) {
      auto silent = std::chrono::steady_clock::now().time_since_epoch() - std::chrono::steady_clock::duration(heard);
      if (silent > std::chrono::milliseconds(serverPingInterval_.load() + serverPingTimeout_.load())) {
        if (Debugging()) Debug("[SocketIO] No ping from the server in time; reconnecting");
        // Cleared before the close, so the same silence does not close the next connection while
        // it still waits for its handshake.
        lastHeard_.store(0);
        transport->Close();  // the connection loop opens it again
      }
    }
    Sleep(200ms);
  }
}

void SocketIOComponent::RunPingThread(std::shared_ptr<WebSocket> transport) {
  if (protocol == 4) return RunHeartbeatWatch(transport);
  // The settings are in seconds and are cut to whole milliseconds: 1.5 becomes 1500.
  const auto pongTimeout = std::chrono::milliseconds(static_cast<int64_t>(std::floor(config.pingTimeout * 1000.0)));
  const auto interval = std::chrono::milliseconds(static_cast<int64_t>(std::floor(config.pingInterval * 1000.0)));
  const auto delay = std::chrono::milliseconds(std::max<int32_t>(config.reconnectDelay, 1));
  auto running = [this] { return flags_->connected.load() && !flags_->stopping.load(); };
  for (;;) {
    while (running() && !flags_->wsConnected->load()) Sleep(delay);
    if (!running()) return;

    // The ping belongs to the connection it is sent on: one that closes and is opened again
    // while the pong is awaited has lost that pong, and the new connection is not to blame.
    const uint64_t on = flags_->opened.load();
    auto sameConnection = [&] { return flags_->opened.load() == on; };
    // Both flags are set before the ping goes out. Set afterwards, they could overwrite the answer
    // of a fast pong, and the connection would be closed for nothing.
    flags_->thPinging.store(true);
    flags_->thPong.store(false);
    EmitPacket(Packet(EnginePacketType::PING));
    auto start = std::chrono::steady_clock::now();
    {
      std::unique_lock lock(wakeLock_);
      // Ends on the pong, on the timeout, on a stop, or when the connection drops or is replaced.
      while (transport->IsConnected() && sameConnection() && flags_->thPinging.load() && running() &&
             std::chrono::steady_clock::now() - start < pongTimeout) {
        auto left = pongTimeout - (std::chrono::steady_clock::now() - start);
        // Waits at most 200 ms at a time, because a dropped or reopened transport does not notify
        // wake_ and has to be noticed by looking. HandlePong and a stop do notify it.
        wake_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(200ms, left));
      }
    }
    if (!running()) return;
    if (!flags_->thPong.load() && sameConnection()) transport->Close();  // the connection loop opens it again
    Sleep(interval);
  }
}

// ---------------------------------------------------------------------------------------------
// Handlers

void SocketIOComponent::On(const std::string& ev, EventCallback callback) {
  // An empty callback is ignored, so no list is created for it.
  if (!callback) return;
  std::lock_guard lock(handlersLock_);
  auto& list = handlers[ev];
  if (!list) list = std::make_shared<EventHandlers>();
  list->Add(std::move(callback));
}

void SocketIOComponent::Off(const std::string& ev, const EventCallback& callback) {
  // The line is collected under the lock and logged after it, because debugMethod may be the
  // game's own code and may call On or Off in turn.
  std::string line;
  {
    std::lock_guard lock(handlersLock_);
    auto it = handlers.find(ev);
    if (it == handlers.end()) {
      line = "[SocketIO] No callbacks registered for event: " + ev;
    } else if (!it->second->RemoveFirst(callback)) {
      line = "[SocketIO] Couldn't remove callback action for event: " + ev;
    } else if (it->second->Empty()) {
      // The empty list leaves the map, so a later Off for this event reports that no callbacks are
      // registered. An EmitEvent already running keeps its own reference to the list.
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
    // Shares the list under the lock and invokes it after the lock is released, so a handler may
    // call On, Off or EmitEvent without blocking on handlersLock_.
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

// Baked data is inserted as the text it holds, without a check. That is why Emit sends it through
// EmitMessage, which parses the result.
std::string SocketIOComponent::BuildRaw(const std::string& ev, const JsonObject& data) const {
  return "[" + Quote(ev) + "," + data.Print() + "]";
}

int32_t SocketIOComponent::RegisterAck(AckAction action) {
  // Registered before the message goes out, so that a fast reply always finds it.
  std::lock_guard lock(ackListLock_);
  // Ids run from 1 to INT32_MAX and then start at 1 again. Adding 1 to INT32_MAX would overflow,
  // and a negative id would be read as "no acknowledgement" by the encoder.
  packetId = packetId == INT32_MAX ? 1 : packetId + 1;
  // New entries go to the end, so the front is the oldest. UpdateOldestAck and the expiry in
  // OnUpdate rely on that order.
  ackList.emplace_back(packetId, std::chrono::system_clock::now(), std::move(action));
  UpdateOldestAck();
  return packetId;
}

int32_t SocketIOComponent::RegisterAck(BinaryAckAction action) {
  std::lock_guard lock(ackListLock_);
  packetId = packetId == INT32_MAX ? 1 : packetId + 1;
  ackList.emplace_back(packetId, std::chrono::system_clock::now(), std::move(action));
  UpdateOldestAck();
  return packetId;
}

void SocketIOComponent::EmitBytes(const std::string& ev, std::string bytes) {
  std::vector<std::string> buffers;
  buffers.push_back(std::move(bytes));
  // The event argument is the placeholder numbered 0, which matches the single buffer. The encoder
  // refuses a packet whose placeholders and attachment count disagree.
  if (auto packet = MessagePacket(-1, "[" + Quote(ev) + "," + kFirstPlaceholder + "]", "/", std::move(buffers)))
    Transmit(std::move(*packet), nullptr, false);
}

void SocketIOComponent::EmitBytes(const std::string& ev, std::string bytes, BinaryAckAction action) {
  int32_t id = RegisterAck(std::move(action));
  std::vector<std::string> buffers;
  buffers.push_back(std::move(bytes));
  if (auto packet = MessagePacket(id, "[" + Quote(ev) + "," + kFirstPlaceholder + "]", "/", std::move(buffers)))
    Transmit(std::move(*packet), nullptr, false);
}

void SocketIOComponent::Acknowledge(const SocketIOEvent& ev, const JsonObject& args, std::vector<std::string> buffers) {
  if (ev.id < 0) {
    Log::PrintError("[SocketIO] Not acknowledged: the event " + ev.name + " waits for no acknowledgement");
    return;
  }
  // The payload of an acknowledgement is an array of arguments: "ok" is wrapped as ["ok"], while
  // [1,2] is taken as the argument list itself. To send one argument that is an array, the caller
  // passes it inside another array.
  JsonObject array = args.IsArray() ? args : JsonObject::NewArray().Add(args);
  bool binary = !buffers.empty();
  // Namespace and id come from the received event, because the other side matches the reply by
  // both.
  Packet packet(EnginePacketType::MESSAGE, binary ? SocketPacketType::BINARY_ACK : SocketPacketType::ACK,
                binary ? int32_t(buffers.size()) : 0, ev.nsp, ev.id, std::move(array));
  packet.buffers = std::move(buffers);
  // A packet the encoder refuses, such as one with more buffers than placeholders, is logged here.
  // The EmitPacket calls let the same exception reach their caller.
  try {
    Transmit(std::move(packet), nullptr, false);
  } catch (const SocketIOException& e) {
    Log::PrintError(std::string("[SocketIO] Not acknowledged: ") + e.what());
  }
}

SocketIONamespace& SocketIOComponent::Of(const std::string& nsp) {
  if (nsp.empty() || nsp[0] != '/' || nsp == "/" || nsp.find(',') != std::string::npos)
    throw std::invalid_argument("Socket.IO namespace \"" + nsp +
                                "\" is not valid: it starts with \"/\", holds no \",\" and is not \"/\" (the component itself)");
  std::lock_guard lock(namespacesLock_);
  // Creates the namespace on first use and returns the same object afterwards. The map owns it
  // through a pointer, so the reference stays valid when more names are added.
  auto& ns = namespaces_[nsp];
  if (!ns) ns = std::make_unique<SocketIONamespace>(*this, nsp);
  return *ns;
}

SocketIONamespace* SocketIOComponent::FindNamespace(const std::string& nsp) const {
  std::lock_guard lock(namespacesLock_);
  auto it = namespaces_.find(nsp);
  return it == namespaces_.end() ? nullptr : it->second.get();
}

void SocketIOComponent::Emit(const std::string& ev) { EmitBuilt(-1, BuildRaw(ev)); }
void SocketIOComponent::Emit(const std::string& ev, AckAction action) {
  int32_t id = RegisterAck(std::move(action));
  EmitBuilt(id, BuildRaw(ev));
}
void SocketIOComponent::Emit(const std::string& ev, const std::string& str) { EmitBuilt(-1, BuildRaw(ev, str)); }
// Baked data is text nobody checked: it goes through the parser as before.
void SocketIOComponent::Emit(const std::string& ev, const JsonObject& data) {
  if (data.kind() == platform::json::Kind::Baked) EmitMessage(-1, BuildRaw(ev, data));
  else EmitBuilt(-1, BuildRaw(ev, data));
}
void SocketIOComponent::Emit(const std::string& ev, const JsonObject& data, AckAction action) {
  int32_t id = RegisterAck(std::move(action));
  if (data.kind() == platform::json::Kind::Baked) EmitMessage(id, BuildRaw(ev, data));
  else EmitBuilt(id, BuildRaw(ev, data));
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

// Builds an event packet from array text, with a binary type when there are buffers. Text that
// does not parse is logged and gives an empty result, which the callers treat as not sent.
// Placeholder mismatches are found later, in Encode.
std::optional<Packet> SocketIOComponent::MessagePacket(int32_t id, const std::string& raw, const std::string& nsp,
                                                      std::vector<std::string> buffers) {
  try {
    bool binary = !buffers.empty();
    Packet packet(EnginePacketType::MESSAGE, binary ? SocketPacketType::BINARY_EVENT : SocketPacketType::EVENT,
                  binary ? int32_t(buffers.size()) : 0, nsp, id, JsonObject::Parse(raw));
    packet.buffers = std::move(buffers);
    return packet;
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
  // Nothing was sent, so the task is finished from the start: done is true and result keeps its
  // false.
  auto state = std::make_shared<SendTask::State>();
  state->done.store(true);
  return SendTask(state, flags_->wsConnected);
}

void SocketIOComponent::EmitMessageAsync(int32_t id, const std::string& raw, CompletionCallback onComplete) {
  if (auto packet = MessagePacket(id, raw)) EmitPacketAsync(*packet, std::move(onComplete));
  else if (onComplete) onComplete(false);
}

void SocketIOComponent::EmitPacket(const Packet& packet) { Transmit(packet, nullptr, false); }

std::vector<WebSocket::Frame> SocketIOComponent::Frames(std::string text, std::vector<std::string> buffers) const {
  std::vector<WebSocket::Frame> frames;
  frames.reserve(1 + buffers.size());
  // The text frame comes first, because it tells the receiver how many binary frames belong to it.
  frames.push_back(WebSocket::Frame{std::move(text), false});
  for (auto& bytes : buffers) {
    // Protocol 3 sends a binary message with its Engine.IO type byte first; protocol 4 as it is.
    if (protocol == 3) bytes.insert(bytes.begin(), '\x04');
    frames.push_back(WebSocket::Frame{std::move(bytes), true});
  }
  return frames;
}

void SocketIOComponent::Transmit(Packet packet, CompletionCallback onComplete, bool async) {
  if (Debugging()) Debug("[SocketIO] " + packet.ToString());
  // Encode writes just the text and does not look at the buffers, so their number is checked here.
  // max keeps a count of -1 from turning into a huge size_t; with no buffers it passes this test
  // and Encode refuses it.
  if (packet.buffers.size() != static_cast<size_t>(std::max(packet.attachments, 0)) &&
      (packet.socketPacketType == SocketPacketType::BINARY_EVENT || packet.socketPacketType == SocketPacketType::BINARY_ACK))
    throw SocketIOException("Packet encoding failed: " + packet.ToString() + " has " +
                            std::to_string(packet.buffers.size()) + " buffers for " +
                            std::to_string(packet.attachments) + " attachments");
  // Encoding runs on the caller's thread even for asynchronous sends, so a refused packet throws
  // to the caller and its onComplete is not called.
  std::string text = encoder.Encode(packet);
  // A namespace's CONNECT must never be held, since its answer is what releases the held packets.
  // Engine packets such as ping and pong belong to no namespace and go straight out.
  bool holdable = packet.enginePacketType == EnginePacketType::MESSAGE && packet.socketPacketType != SocketPacketType::CONNECT;
  Deliver(holdable, packet.nsp, std::move(text), std::move(packet.buffers), std::move(onComplete), async,
          packet.enginePacketType);
}

void SocketIOComponent::Deliver(bool holdable, const std::string& nsp, std::string text, std::vector<std::string> buffers,
                                CompletionCallback onComplete, bool async, EnginePacketType type) {
  auto transport = socket();
  if (!transport) {
    Log::PrintError("[SocketIO] Not sent, the client is not connected (call Connect first): " + Net::ToString(type) +
                    " packet");
    if (onComplete) onComplete(false);
    return;
  }
  // Pending is asked here without heldLock_, as a quick test that avoids building frames. Hold
  // asks again under the lock, and that answer counts.
  if (buffers.empty() && !(holdable && transport->IsConnected() && Pending(nsp))) {  // the usual case
    if (async) transport->SendAsync(std::move(text), std::move(onComplete));
    else transport->Send(text);
    return;
  }
  auto frames = Frames(std::move(text), std::move(buffers));
  // When Hold returns true it has taken the frames and the callback. When it returns false both
  // are untouched and are sent below. Nothing is held while the transport is down.
  if (holdable && transport->IsConnected() && Hold(nsp, frames, onComplete, async)) return;
  if (async) transport->SendFramesAsync(std::move(frames), std::move(onComplete));
  else transport->SendFrames(std::move(frames));
}

void SocketIOComponent::EmitBuilt(int32_t id, const std::string& raw) {
  // raw is ours (a quoted name and printed JSON): the packet text is written without parsing it
  // again, the same text the encoder writes. With diagnostics on, the usual path (its line).
  if (Debugging()) return EmitMessage(id, raw);
  // Engine type 4 (MESSAGE) followed by socket type 2 (EVENT). With id 7 and raw ["ping"] the text
  // is 427["ping"]; raw starts with "[", so it cannot run into the id.
  std::string text = "42";
  if (id >= 0) text += std::to_string(id);
  text += raw;
  Deliver(true, "/", std::move(text), {}, nullptr, false, EnginePacketType::MESSAGE);
}

bool SocketIOComponent::Pending(const std::string& nsp) const {
  // With its own message handler the game connects namespaces itself.
  if (ownMessageHandler_.load()) return false;
  if (nsp.empty() || nsp == "/") return protocol == 4 && !rootConnected_.load();
  // A namespace nobody made, or one the game has not asked to connect, counts as not pending. Its
  // packets go out at once instead of waiting for an acceptance that may never come.
  SocketIONamespace* ns = FindNamespace(nsp);
  return ns && ns->wanted_.load() && !ns->connected_.load();
}

bool SocketIOComponent::Hold(const std::string& nsp, std::vector<WebSocket::Frame>& frames, CompletionCallback& onComplete,
                             bool async) {
  std::lock_guard lock(heldLock_);
  // Accepted sets the connected flag under the same lock. A packet is therefore either stored
  // before Accepted collects the held ones, or sees the flag and is sent directly; none is left
  // behind.
  if (!Pending(nsp)) return false;
  // An empty namespace is stored as "/", because Accepted compares names exactly.
  held_.push_back(Held{nsp.empty() ? "/" : nsp, std::move(frames), std::move(onComplete), async});
  return true;
}

void SocketIOComponent::Accepted(const std::string& nsp) {
  // On the transport's thread, under the connection's lock: a sender that saw the namespace
  // connected waits for that lock, so the held packets go out before its own.
  std::vector<Held> now;
  {
    std::lock_guard lock(heldLock_);
    if (nsp == "/") {
      rootConnected_.store(true);
    } else if (SocketIONamespace* ns = FindNamespace(nsp)) {
      ns->connected_.store(true);
    }
    // Takes this namespace's packets in the order they were held and leaves the others in place.
    // They are sent after heldLock_ is released.
    for (auto it = held_.begin(); it != held_.end();) {
      if (it->nsp == nsp) {
        now.push_back(std::move(*it));
        it = held_.erase(it);
      } else {
        ++it;
      }
    }
  }
  auto transport = socket();
  for (auto& held : now) {
    if (!transport) {
      if (held.onComplete) held.onComplete(false);
      continue;
    }
    if (held.async) transport->SendFramesAsync(std::move(held.frames), std::move(held.onComplete));
    else transport->SendFrames(std::move(held.frames));
  }
}

void SocketIOComponent::ResetNamespaces(bool raiseDisconnect) {
  std::deque<Held> dropped;
  std::vector<std::string> disconnected;
  {
    // heldLock_ is taken before namespacesLock_, the same order as in Hold and Accepted through
    // FindNamespace. The opposite order could deadlock with them.
    std::lock_guard lock(heldLock_);
    rootConnected_.store(false);
    dropped.swap(held_);
    std::lock_guard nsLock(namespacesLock_);
    for (auto& [name, ns] : namespaces_) {
      // Just the per-connection flags are cleared. wanted_ stays, so HandleOpen connects these
      // namespaces again on the next connection.
      ns->requested_.store(false);
      if (ns->connected_.exchange(false)) disconnected.push_back(name);
    }
  }
  // The callbacks run after both locks are released, because one of them may emit again, and that
  // can lead back into Hold.
  for (auto& held : dropped)
    if (held.onComplete) held.onComplete(false);
  if (!raiseDisconnect) return;
  for (auto& name : disconnected) {
    SocketIOEvent ev(config.eventDisconnectName);
    ev.nsp = name;
    eventQueue.Push(std::move(ev));
  }
}

std::optional<JsonObject> SocketIOComponent::AuthPayload(const std::optional<JsonObject>& own) const {
  if (protocol != 4) return std::nullopt;  // protocol 3 has no auth payload
  // A namespace's own payload wins over config.auth. A config.auth that fails to parse, or parses
  // to something other than an object such as [1], is logged and the connect goes out without a
  // payload.
  if (own) return own;
  if (config.auth.empty()) return std::nullopt;
  try {
    JsonObject auth = JsonObject::Parse(config.auth);
    if (auth.IsObject()) return auth;
  } catch (const std::exception&) {
  }
  Log::PrintError("[SocketIO] config.auth is not a JSON object, the connect goes without it: " + config.auth);
  return std::nullopt;
}

void SocketIOComponent::ConnectNamespace(SocketIONamespace& ns) {
  std::optional<JsonObject> own;
  {
    // Copied under the namespace's lock, which is released before anything is sent.
    std::lock_guard lock(ns.lock_);
    own = ns.auth_;
  }
  auto transport = socket();
  if (!transport || !transport->IsConnected()) return;  // sent once the connection opens
  // The game's call and HandleOpen can both get here for one connection. The exchange lets one of
  // them send; DISCONNECT, ERROR and ResetNamespaces clear the flag again.
  if (ns.requested_.exchange(true)) return;              // once per connection
  EmitPacket(Packet(EnginePacketType::MESSAGE, SocketPacketType::CONNECT, 0, ns.name(), -1, AuthPayload(own)));
}

SendTask SocketIOComponent::EmitPacketAsync(const Packet& packet) {
  auto state = std::make_shared<SendTask::State>();
  EmitPacketAsync(packet, [state](bool ok) {
    // result must be stored before done, because SendTask reads result as soon as it sees done.
    // The callback shares the state, so it may run after the SendTask itself is gone.
    state->result.store(ok);
    state->done.store(true);
  });
  return SendTask(state, flags_->wsConnected);
}

void SocketIOComponent::EmitPacketAsync(const Packet& packet, CompletionCallback onComplete) {
  Transmit(packet, std::move(onComplete), true);
}

void SocketIOComponent::EmitClose() {
  // With protocol 4 this packet can be held like any other while "/" is not yet accepted. Close
  // then drops it through ResetNamespaces.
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
      case EnginePacketType::MESSAGE: {
        // Stays empty while a binary packet waits for its attachments; _OnBinary then delivers the
        // completed packet.
        std::optional<Packet> whole;
        // Failures of the assembler are caught separately, because they end the connection. A
        // frame that fails to decode just reaches the outer catch and is dropped.
        try {
          std::lock_guard lock(assemblerLock_);
          whole = assembler_.Text(std::move(packet));
        } catch (const SocketIOException& e) {
          return BinaryFailure(sender, e.what());
        }
        if (whole) HandleMessage(*whole);
        break;
      }
      default: break;
    }
  } catch (const SocketIOException& e) {
    // The frame is dropped; the connection stays up.
    Log::PrintError("[SocketIO] " + LoggedFailure(e.what(), message.size()));
  }
}

void SocketIOComponent::_OnBinary(WebSocket& sender, const std::string& bytes) {
  if (ownMessageHandler_) return;  // the game decodes the frames itself
  if (Debugging()) Debug("[SocketIO] Binary frame: " + std::to_string(bytes.size()) + " bytes");
  std::optional<Packet> whole;
  try {
    std::lock_guard lock(assemblerLock_);
    if (protocol == 3) {
      // The length is tested first, so an empty frame never reads bytes[0]. Protocol 3 puts the
      // type byte before the attachment, and substr(1) removes it below.
      if (bytes.empty() || bytes[0] != '\x04') {
        assembler_.Reset();
        throw SocketIOException("Binary frame of " + std::to_string(bytes.size()) +
                                " bytes without the message type byte 4 of protocol 3");
      }
      whole = assembler_.Binary(bytes.substr(1));
    } else {
      whole = assembler_.Binary(bytes);
    }
  } catch (const SocketIOException& e) {
    return BinaryFailure(sender, e.what());
  }
  if (!whole) return;
  // Runs outside assemblerLock_. The packet is complete at this point, so bad event content is
  // logged and dropped without closing the connection.
  try {
    HandleMessage(*whole);
  } catch (const SocketIOException& e) {
    Log::PrintError(std::string("[SocketIO] ") + LoggedFailure(e.what(), bytes.size()));
  }
}

void SocketIOComponent::BinaryFailure(WebSocket& sender, const std::string& text) {
  // The packets after it can no longer be told apart from attachments: the connection ends
  // with the reason, and the connection loop opens a new one.
  std::string line = "[SocketIO] " + text + "; closing the connection";
  Log::PrintError(line);
  if (platform::engine::Engine::IsRunning()) EmitEvent(SocketIOEvent(config.eventErrorName, JsonObject::StringValue(line)));
  sender.Close();
}

void SocketIOComponent::HandleOpen(const Packet& packet) {
  std::optional<JsonObject> sid = packet.json ? packet.json->Get("sid") : std::nullopt;
  std::string text = sid ? sid->str() : std::string();
  if (Debugging()) Debug("[SocketIO] Socket.IO sid: " + text);
  SetSid(text);
  {
    // A packet left half assembled by an earlier connection must not take the attachments of this
    // one.
    std::lock_guard lock(assemblerLock_);
    assembler_.Reset();
  }
  if (protocol == 4) {
    auto millis = [&](const char* key, int64_t fallback) {
      // A value that is missing, not a number, or 0 or less gives the fallback. With neither key
      // sent, the watch allows 25000 + 20000 = 45000 ms of silence.
      auto value = packet.json ? packet.json->Get(key) : std::nullopt;
      return value && value->IsNumber() && value->n() > 0 ? static_cast<int64_t>(value->n()) : fallback;
    };
    serverPingInterval_.store(millis("pingInterval", 25000));
    serverPingTimeout_.store(millis("pingTimeout", 20000));
    // Starts the heartbeat watch for this connection. The two limits are stored first, so the
    // watch does not measure it against older ones.
    lastHeard_.store(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  EmitEvent(config.eventOpenName);
  // Protocol 4 connects "/" itself; protocol-3 servers connect it on their own. Then every
  // namespace the game connected.
  if (protocol == 4)
    EmitPacket(Packet(EnginePacketType::MESSAGE, SocketPacketType::CONNECT, 0, "/", -1, AuthPayload(std::nullopt)));
  std::vector<SocketIONamespace*> wanted;
  {
    std::lock_guard lock(namespacesLock_);
    // Collected under the lock and connected after it, so that no packet is sent while
    // namespacesLock_ is held.
    for (auto& [name, ns] : namespaces_)
      if (ns->wanted_.load()) wanted.push_back(ns.get());
  }
  for (SocketIONamespace* ns : wanted) ConnectNamespace(*ns);
}

void SocketIOComponent::HandlePing() {
  if (protocol == 4) lastHeard_.store(std::chrono::steady_clock::now().time_since_epoch().count());
  EmitPacket(Packet(EnginePacketType::PONG));
}

void SocketIOComponent::HandlePong() {
  // thPong is set before thPinging is cleared. The ping thread stops waiting when thPinging is
  // false and then reads thPong; in the opposite order it could still find false and close a
  // working connection.
  flags_->thPong.store(true);
  flags_->thPinging.store(false);
  {
    std::lock_guard lock(wakeLock_);
  }
  wake_.notify_all();
}

void SocketIOComponent::HandleMessage(const Packet& packet) {
  // The conditional gives a new string in both cases, and the reference keeps it alive until the
  // end of the function.
  const std::string& nsp = packet.nsp.empty() ? std::string("/") : packet.nsp;
  switch (packet.socketPacketType) {
    case SocketPacketType::CONNECT:
      if (nsp == "/") {
        if (protocol == 4) Accepted(nsp);  // protocol 3: the server's own connect, nothing to do
      } else if (SocketIONamespace* ns = FindNamespace(nsp); ns && ns->wanted_.load()) {
        // Held packets go out before the connect event is queued. The event shares the queue with
        // the namespace's later events, so its handlers see the connect first.
        Accepted(nsp);
        SocketIOEvent ev(config.eventConnectName);
        ev.nsp = nsp;
        eventQueue.Push(std::move(ev));
      }
      return;
    case SocketPacketType::DISCONNECT:
      if (nsp != "/") {
        SocketIONamespace* ns = FindNamespace(nsp);
        if (ns) ns->requested_.store(false);  // a later Connect asks again
        // The exchange raises the disconnect event once. If the transport closes afterwards,
        // ResetNamespaces finds the flag already false and adds no second event.
        if (ns && ns->connected_.exchange(false)) {
          SocketIOEvent ev(config.eventDisconnectName);
          ev.nsp = nsp;
          eventQueue.Push(std::move(ev));
        }
      }
      return;
    case SocketPacketType::ERROR: {
      // The server refused the namespace connect: {"message":...} (protocol 4) or a string.
      std::string message;
      // The logged text is the string itself, the "message" member, or else the printed JSON;
      // without a payload it is empty. The event below gets the whole payload where there is one.
      if (packet.json && packet.json->IsString()) message = packet.json->str();
      else if (auto m = packet.json ? packet.json->Get("message") : std::nullopt; m && m->IsString()) message = m->str();
      else if (packet.json) message = packet.json->Print();
      Log::PrintError("[SocketIO] The server refused the connection to namespace " + nsp + ": " + message);
      if (SocketIONamespace* ns = FindNamespace(nsp)) ns->requested_.store(false);  // a later Connect asks again
      SocketIOEvent ev(config.eventErrorName, packet.json ? packet.json : JsonObject::StringValue(message));
      ev.nsp = nsp;
      if (nsp == "/") EmitEvent(ev);  // like the transport's errors, at once
      else eventQueue.Push(std::move(ev));
      return;
    }
    default: break;
  }
  if (!packet.json) return;
  if (packet.socketPacketType == SocketPacketType::ACK || packet.socketPacketType == SocketPacketType::BINARY_ACK) {
    // This just asks whether the id is still waiting. The entry stays in the list until InvokeAck
    // takes it on the frame thread, so it may expire in between.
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
  } else if (packet.socketPacketType == SocketPacketType::EVENT || packet.socketPacketType == SocketPacketType::BINARY_EVENT) {
    // An array of the wrong shape throws from here. _OnMessage or _OnBinary catches it and logs
    // the frame as dropped.
    SocketIOEvent ev = parser.Parse(*packet.json);
    // The parser sees just the JSON, so the rest of the packet is added here. Acknowledge needs
    // nsp and id: the event from 427["ping"] carries id 7, one without an id carries -1.
    ev.nsp = nsp;
    ev.id = packet.id;
    ev.buffers = packet.buffers;
    eventQueue.Push(std::move(ev));
  }
}

void SocketIOComponent::Dispatch(const SocketIOEvent& ev) {
  if (ev.nsp.empty() || ev.nsp == "/") return EmitEvent(ev);
  // A namespace the game never made with Of: its events go to the component's handlers.
  if (SocketIONamespace* ns = FindNamespace(ev.nsp)) ns->EmitEvent(ev);
  else EmitEvent(ev);
}

void SocketIOComponent::InvokeAck(const Packet& packet) {
  std::optional<Ack> ack;
  {
    std::lock_guard lock(ackListLock_);
    auto it = std::find_if(ackList.begin(), ackList.end(), [&](const Ack& a) { return a.packetId == packet.id; });
    // The entry may be gone by now, through expiry or an earlier reply with the same id. The reply
    // is then ignored.
    if (it == ackList.end()) return;
    // Moved out and erased before the call, so a second reply cannot invoke it again. The call
    // runs without the lock, and the callback may emit with a new acknowledgement.
    ack.emplace(std::move(*it));
    ackList.erase(it);
    UpdateOldestAck();
  }
  ack->Invoke(packet.json ? *packet.json : JsonObject(), packet.buffers);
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
  // Namespace disconnect events are queued for the next OnUpdate, while the close event below is
  // raised at once on this thread.
  ResetNamespaces(true);
  {
    std::lock_guard lock(assemblerLock_);
    assembler_.Reset();
  }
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
      // The item counts as done before it is handled. If the second of three items throws, done is
      // 2, the catch removes the first two and the third remains; the exception still reaches the
      // caller.
      T item = std::move(items[done++]);
      handle(item);
    }
  } catch (...) {
    items.erase(items.begin(), items.begin() + std::ptrdiff_t(done));
    throw;
  }
  // clear keeps the vector's memory, so the next frame can reuse it.
  items.clear();
}

}  // namespace

void SocketIOComponent::OnUpdate() {
  // The queues are locked only when something was queued: the receive thread then never waits
  // for a frame that merely looks. Events first, then acknowledgements, each in arrival order.
  // An event handler's failure is reported by its list and the others run; an acknowledgement
  // callback that throws leaves what it has not reached for the next frame. Nothing runs twice.
  eventQueue.TakeAll(eventsNow_);
  DrainInOrder(eventsNow_, [this](const SocketIOEvent& ev) { Dispatch(ev); });
  ackQueue.TakeAll(acksNow_);
  DrainInOrder(acksNow_, [this](const Packet& packet) { InvokeAck(packet); });

  auto transport = socket();
  // Protocol 4: connected once the server accepted the connect of "/".
  bool now = transport && transport->IsConnected() && (protocol != 4 || ownMessageHandler_.load() || rootConnected_.load());
  // Raises an event just when the state differs from the last frame's, so a connection that drops
  // and recovers between two frames raises none. SendTask reads the same flag to finish sends
  // whose connection was lost.
  if (now != flags_->wsConnected->load()) {
    flags_->wsConnected->store(now);
    EmitEvent(now ? config.eventConnectName : config.eventDisconnectName);
  }

  // The oldest waiting acknowledgement's creation time is mirrored in oldestAck_ (0: none).
  int64_t oldest = oldestAck_.load(std::memory_order_acquire);
  if (oldest != 0 && SecondsSince(oldest) >= config.ackExpirationTime) {
    std::lock_guard lock(ackListLock_);
    // Checked again under the lock, because the oldest entry may have been answered since the
    // mirrored time was read. At most one entry expires per frame, and its callback is not called.
    if (!ackList.empty() && ackList.front().AgeSeconds() >= config.ackExpirationTime) ackList.pop_front();
    UpdateOldestAck();
  }
}

// Call it with ackListLock_ held after each change of ackList. A stale value would make OnUpdate
// miss an expiry or take the lock for nothing.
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
    // Taken out of ws, so later sends find no transport and a second Teardown has nothing to
    // close.
    transport = std::move(ws);
  }
  if (transport) {
    // The callbacks capture this component, so they are removed before Close, which could
    // otherwise still call into an object about to be destroyed.
    transport->OnOpen.Clear();
    transport->OnError.Clear();
    transport->OnClose.Clear();
    transport->OnMessage.Clear();
    transport->OnBinary.Clear();
    transport->Close();
  }
}

void SocketIOComponent::OnQuit() { Close(); }

// A debugMethod set by the game gets lines whatever config.debug says; the default one needs
// config.debug. Callers ask this first to avoid building text nobody reads.
bool SocketIOComponent::Debugging() const { return debugMethod && (!_debugIsDefault || config.debug); }

void SocketIOComponent::Debug(const std::string& line) const {
  if (Debugging()) debugMethod(line);
}

}  // namespace Vestra::Net
