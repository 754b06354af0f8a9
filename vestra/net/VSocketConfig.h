// Connection settings of SocketIOComponent. Change them before Connect: the connection and ping
// loops read them while they run.
#pragma once

#include <cstdint>
#include <string>

namespace Vestra::Net {

class VSocketConfig {
 public:
  bool debug = false;               // write the component's diagnostic lines to the console
  bool autoConnect = false;         // Init connects at once
  int32_t reconnectDelay = 5;       // milliseconds between two checks of the connection
  float ackExpirationTime = 30;     // seconds after which a waiting acknowledgement is dropped
  float pingInterval = 25;          // seconds between the end of one ping cycle and the next ping
  float pingTimeout = 60;           // seconds to wait for the pong of a ping
  std::string eventOpenName = "open";
  std::string eventConnectName = "connect";
  std::string eventDisconnectName = "disconnect";
  std::string eventErrorName = "error";
  std::string eventCloseName = "close";
  // The Engine.IO protocol: 0 lets the URL's EIO decide (3 when it names none), 3 or 4 choose
  // it. A URL without EIO gets "EIO=N&transport=websocket" added.
  int32_t protocol = 0;
  // Protocol 4: the JSON object sent with the connect packet of "/" and of every namespace
  // connected without its own ("" for none).
  std::string auth;

  // A new configuration with the defaults above.
  static VSocketConfig Default() { return VSocketConfig(); }
};

}  // namespace Vestra::Net
