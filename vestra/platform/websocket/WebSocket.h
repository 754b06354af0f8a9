// A WebSocket client connection (ws:// and wss://): text and binary frames.
//
//   WebSocket ws("ws://127.0.0.1:3000/socket.io/?EIO=3&transport=websocket");
//   ws.SetHeader("Authorization", token);          // before Connect
//   ws.OnMessage.Add([](WebSocket&, const std::string& text) { ... });
//   if (ws.Connect()) ws.Send("2");                 // Connect blocks until open or failed
//   ws.SendAsync("42[\"chat\"]", [](bool sent) { ... });
//   ws.OnBinary.Add([](WebSocket&, const std::string& bytes) { ... });
//   ws.SendFrames({{"451-[...]"}, {bytes, true}});   // consecutive frames, nothing in between
//   ws.Close();
//
// Threads. Each WebSocket owns one I/O thread; the notifications (opened, message, error,
// closed) and every completion run there, under the connection's lock. Every public member may
// be called from any thread, also from inside a notification:
//   - Connect blocks its caller (not allowed on the I/O thread itself);
//   - Send starts the write on the caller's thread (under the connection's lock) and returns:
//     the frame is handed to the socket during the call, frames go out in the order of the
//     calls, and a write that fails later ends the connection (OnError, OnClose);
//   - SendAsync never blocks; its completion runs on the I/O thread with the result.
//   - SendFrames / SendFramesAsync write several frames (text or binary) one after the other:
//     no frame of another call goes out between them.
//
// Notifications per connection, in this order: OnOpen once the handshake completed, OnMessage
// for each text frame and OnBinary for each binary frame (in arrival order), then, when the connection ends: OnError when it ended abnormally (the
// peer vanished, a protocol failure), and OnClose. A failed Connect raises OnError only.
// Closing the connection ourselves raises OnClose only. A frame longer than 16 MiB ends the
// connection (OnError, OnClose). The
// destructor closes the connection without calling any subscriber.
//
// The notifications are the tree's callback list (platform/callbacks/CallbackList.h): a
// subscriber that throws is reported through its failure hook and the others still run,
// except that a failure in OnMessage or OnBinary ends that message's notification and is raised as OnError
// "WebSocket message handler failed: " + what (InvokeOrThrow); the connection goes on.
//
// wss:// verifies the server's certificate and host name against the system's trust store, or
// against the CA file given with SetCaFile. Messages never contain the URL's path or query.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "vestra/platform/callbacks/CallbackList.h"
#include "vestra/platform/websocket/WebSocketUrl.h"

namespace platform::websocket {

struct CloseInfo {
  uint16_t code = 1005;   // the close code the peer sent (1005: none, 1006: connection lost)
  std::string reason;
  bool clean = false;     // the closing handshake completed
};

class WebSocket {
 public:
  // One frame of SendFrames: text, or binary bytes.
  struct Frame {
    std::string data;
    bool binary = false;
  };
  // The longest frame read; a longer one ends the connection.
  static constexpr std::size_t kMaxFrameBytes = 16u << 20;

  // Throws std::invalid_argument for a URL that is not ws:// or wss://.
  explicit WebSocket(std::string url, std::vector<std::string> protocols = {});
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  const std::string& url() const { return url_; }

  // Adds or replaces a header of the opening handshake, used by the next Connect. Throws
  // std::invalid_argument for a name that is not a header token or a value with CR, LF or NUL.
  void SetHeader(std::string name, std::string value);
  // Certificates of wss:// servers are checked against this PEM file instead of the system store.
  void SetCaFile(std::string path);
  // Limits name resolution, TCP connect, TLS and WebSocket handshakes together (default 10 s),
  // and the closing handshake.
  void SetHandshakeTimeout(std::chrono::milliseconds timeout);

  // Opens the connection: resolve, TCP connect, TLS (wss), WebSocket handshake. Blocks until the
  // connection is open (true) or failed (false, after OnError with the reason). Returns true at
  // once when already open. A Close from another thread aborts a Connect in progress.
  bool Connect();
  // Starts the closing handshake and waits (bounded by the handshake timeout) until the
  // connection is down; from the I/O thread it only starts it. Nothing happens when not open.
  void Close();
  bool IsConnected() const { return connected_.load(); }

  // Writes one text frame. False when the connection is not open (OnError tells why).
  bool Send(std::string_view text);
  // Queues one text frame; `completed` (may be empty) receives whether it was written.
  void SendAsync(std::string text, std::function<void(bool)> completed);
  // Writes one binary frame. False when the connection is not open (OnError tells why).
  bool SendBinary(std::string_view bytes);
  // Writes the frames in order, with no frame of another call between them. False when the
  // connection is not open (OnError tells why).
  bool SendFrames(std::vector<Frame> frames);
  // Queues the frames as SendFrames does; `completed` receives whether all were written.
  void SendFramesAsync(std::vector<Frame> frames, std::function<void(bool)> completed);

  callbacks::CallbackList<void(WebSocket&)> OnOpen;
  callbacks::CallbackList<void(WebSocket&, const std::string&)> OnMessage;
  callbacks::CallbackList<void(WebSocket&, const std::string&)> OnBinary;  // the frame's bytes
  callbacks::CallbackList<void(WebSocket&, const std::string&)> OnError;
  callbacks::CallbackList<void(WebSocket&, const CloseInfo&)> OnClose;

  class Session;  // one connection attempt and its lifetime (implementation detail)
  struct Io;      // the I/O thread and its context (implementation detail)

 private:
  friend class Session;
  void MessageDelivered();
  bool OnIoThread() const;
  void RaiseError(const std::string& message);
  std::shared_ptr<Session> CurrentSession() const;

  std::string url_;
  WebSocketUrl parsed_;
  std::vector<std::string> protocols_;
  mutable std::mutex lock_;  // guards headers_, caFile_, timeout_, session_
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string caFile_;
  std::chrono::milliseconds timeout_{10000};
  std::shared_ptr<Session> session_;
  std::mutex connectLock_;  // one Connect at a time
  std::atomic<bool> connected_{false};
  std::unique_ptr<Io> io_;
};

}  // namespace platform::websocket
