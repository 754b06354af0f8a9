// The externs of managed/SocketIO.cs: Vestra.Net.SocketIOComponent, its handlers (a script
// handler becomes a native callback of the socket-event shape) and its acknowledgements (a
// callable taking JSON data, through its conversion); and the managed class that stands for the
// component when a native one is handed to scripts.
#include <map>
#include <mutex>

#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"
#include "vestra/net/SocketIOComponent.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/script/DelegateRegistry.h"
#include "vestra/script_bridge/NativeCallbacks.h"
#include "vestra/script_bridge/ScriptValues.h"

namespace Vestra::Bindings::internal {
namespace {

using Helper::JsonDataAction;
using Net::SocketIOComponent;
using platform::script::ConvertDelegate;
using platform::script::MakeCallable;
using platform::script::ToUtf8;

// Drives a native socket component from scripts: adding it to a scene object, configuring and
// connecting it, sending, acknowledging and listening. The externs run inside Guarded, so a
// destroyed component or another native exception becomes an InvalidOperationException in the
// script. Script handlers become native callbacks, kept in one table for all components under a
// number the script holds. A start-up step registers the managed class name used for native
// components.
SocketIOComponent& Live(std::int64_t id) {
  auto* c = As<SocketIOComponent>(id);
  if (c == nullptr) throw std::logic_error("the SocketIOComponent has been destroyed");
  return *c;
}

// The callbacks scripts registered, by token, so that Off removes exactly the one On added.
struct Handlers {
  // Guards both the map and the counter. It is held only around table access, not while a
  // component is called.
  std::mutex lock;
  std::map<std::int64_t, SocketIOComponent::EventCallback> byToken;
  // Tokens start at 1 and only count up, so a removed token is not given to another handler and 0
  // is not handed out.
  std::int64_t next = 1;
};
Handlers& handlers() {
  // A function-local static is built on first use, and C++ makes that construction thread-safe.
  // Tokens are unique across components because they all share this table.
  static Handlers h;
  return h;
}

MonoObject* Add(std::int64_t target) {
  return Guarded([&] {
    auto* o = As<platform::engine::SceneObject>(target);
    if (o == nullptr) throw std::logic_error("SocketIOComponent.AddTo: the scene object has been destroyed");
    // The new component is wrapped at once, so the script receives a managed object and not an id.
    return Core::ManagedApi::Wrap(CallerDomain(), o->AddComponent<SocketIOComponent>());
  });
}
void Init(std::int64_t id, MonoString* url, MonoBoolean debug, MonoBoolean autoConnect, std::int32_t reconnectDelay,
          float ackExpirationTime, float pingInterval, float pingTimeout, MonoString* open, MonoString* connect,
          MonoString* disconnect, MonoString* error, MonoString* close, std::int32_t protocol, MonoString* auth) {
  Guarded([&] {
    Net::VSocketConfig c;
    c.debug = debug != 0;
    c.autoConnect = autoConnect != 0;
    c.reconnectDelay = reconnectDelay;
    c.ackExpirationTime = ackExpirationTime;
    c.pingInterval = pingInterval;
    c.pingTimeout = pingTimeout;
    c.eventOpenName = ToUtf8(open);
    c.eventConnectName = ToUtf8(connect);
    c.eventDisconnectName = ToUtf8(disconnect);
    c.eventErrorName = ToUtf8(error);
    c.eventCloseName = ToUtf8(close);
    c.protocol = protocol;
    c.auth = ToUtf8(auth);
    // The component is resolved only after the whole configuration is filled in, and it gets
    // everything in one call. The configuration is moved, so it must not be used after this.
    Live(id).Init(ToUtf8(url), std::move(c));
  });
}
void Connect(std::int64_t id) { Guarded([&] { Live(id).Connect(); }); }
void Close(std::int64_t id) { Guarded([&] { Live(id).Close(); }); }
MonoBoolean Connected(std::int64_t id) { return Guarded([&]() -> MonoBoolean { return Live(id).IsConnected(); }); }
MonoString* Sid(std::int64_t id) { return Guarded([&] { return NewString(Live(id).sid()); }); }

std::int64_t On(std::int64_t id, MonoString* ev, MonoObject* callback) {
  return Guarded([&]() -> std::int64_t {
    SocketIOComponent::EventCallback cb = MakeCallable<void(const Net::SocketIOEvent&)>(CallerDomain(), callback);
    // The component comes first: if it is destroyed, Live throws here and no entry is left in the
    // table.
    Live(id).On(ToUtf8(ev), cb);
    Handlers& h = handlers();
    std::lock_guard guard(h.lock);
    // The table keeps a copy of what the component received; Off passes that copy back to name the
    // handler to remove.
    h.byToken.emplace(h.next, cb);
    // Returns the key just stored and then advances: the first call stores under 1, returns 1 and
    // leaves the counter at 2.
    return h.next++;
  });
}
void Off(std::int64_t id, MonoString* ev, std::int64_t token) {
  Guarded([&] {
    SocketIOComponent::EventCallback cb;
    {
      // The inner block releases the lock before the component is called, so its code does not run
      // with the table locked.
      Handlers& h = handlers();
      std::lock_guard guard(h.lock);
      if (auto it = h.byToken.find(token); it != h.byToken.end()) {
        cb = it->second;
        // Erasing the entry as it is copied out makes each token good for one removal.
        h.byToken.erase(it);
      }
    }
    Live(id).Off(ToUtf8(ev), cb);
  });
}
void Emit(std::int64_t id, MonoString* ev, MonoString* payload, MonoBoolean isJson, MonoObject* ack) {
  Guarded([&] {
    SocketIOComponent& c = Live(id);
    std::string name = ToUtf8(ev);
    // Without a script handler the action stays empty, and its truth value picks the overload
    // below.
    Net::AckAction action = ack ? ConvertDelegate<JsonDataAction>(CallerDomain(), ack) : Net::AckAction();
    // Null means an event with no payload at all. An empty string is not null and goes on to the
    // JSON or text branch.
    if (payload == nullptr) {
      action ? c.Emit(name, action) : c.Emit(name);
    } else if (isJson) {
      auto data = platform::json::JsonObject::Parse(ToUtf8(payload));
      action ? c.Emit(name, data, action) : c.Emit(name, data);
    } else {
      c.Emit(name, ToUtf8(payload));
    }
  });
}

// Copies a managed array into a native string, so the data no longer depends on the
// garbage-collected heap. Null and empty arrays both give an empty string.
std::string Bytes(MonoArray* bytes) {
  if (bytes == nullptr) return {};
  size_t n = mono_array_length(bytes);
  // An empty array has no element 0 to take the address of. The explicit length keeps zero bytes
  // inside the data.
  return n == 0 ? std::string() : std::string(mono_array_addr(bytes, char, 0), n);
}

std::int32_t Protocol(std::int64_t id) { return Guarded([&]() -> std::int32_t { return Live(id).protocol; }); }

void EmitBytes(std::int64_t id, MonoString* ev, MonoArray* bytes, MonoObject* ack) {
  Guarded([&] {
    SocketIOComponent& c = Live(id);
    if (ack == nullptr) return c.EmitBytes(ToUtf8(ev), Bytes(bytes));
    Net::AckAction action = ConvertDelegate<JsonDataAction>(CallerDomain(), ack);
    c.EmitBytes(ToUtf8(ev), Bytes(bytes),
                Net::BinaryAckAction([action](const platform::json::JsonObject& reply, const std::vector<std::string>&) {
                  // The script handler takes JSON only, so the reply's binary buffers are dropped.
                  // The action is captured by copy because the reply can arrive after this call
                  // has returned.
                  action(reply);
                }));
  });
}

void Acknowledge(std::int64_t id, MonoString* ev, MonoString* nsp, std::int32_t ackId, MonoString* args, MonoArray* bytes) {
  Guarded([&] {
    // Acknowledge expects an event, so one is rebuilt from the name, nsp and id that the script
    // passes back.
    Net::SocketIOEvent e(ToUtf8(ev));
    e.nsp = ToUtf8(nsp);
    e.id = ackId;
    std::vector<std::string> buffers;
    // A null array sends no buffer, whereas an empty array sends one buffer of length 0.
    if (bytes != nullptr) buffers.push_back(Bytes(bytes));
    Live(id).Acknowledge(e, platform::json::JsonObject::Parse(ToUtf8(args)), std::move(buffers));
  });
}

const char* WrapperName(platform::engine::Object* native) {
  return dynamic_cast<SocketIOComponent*>(native) ? "Vestra.Net.SocketIOComponent" : nullptr;
}

}  // namespace

void BindSocketIO(Binder& bind) {
  // AtStart takes a plain function pointer, so this lambda must stay without captures.
  bind.AtStart([] { Core::ManagedApi::AddWrapperNamer(&WrapperName); });
  bind("Vestra.Net.SocketIOComponent::AddNative", &Add);
  bind("Vestra.Net.SocketIOComponent::InitNative", &Init);
  bind("Vestra.Net.SocketIOComponent::ConnectNative", &Connect);
  bind("Vestra.Net.SocketIOComponent::CloseNative", &Close);
  bind("Vestra.Net.SocketIOComponent::GetConnected", &Connected);
  bind("Vestra.Net.SocketIOComponent::GetSid", &Sid);
  bind("Vestra.Net.SocketIOComponent::OnNative", &On);
  bind("Vestra.Net.SocketIOComponent::OffNative", &Off);
  bind("Vestra.Net.SocketIOComponent::EmitNative", &Emit);
  bind("Vestra.Net.SocketIOComponent::GetProtocol", &Protocol);
  bind("Vestra.Net.SocketIOComponent::EmitBytesNative", &EmitBytes);
  bind("Vestra.Net.SocketIOComponent::AcknowledgeNative", &Acknowledge);
}

}  // namespace Vestra::Bindings::internal
