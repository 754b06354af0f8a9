#include "vestra/platform/websocket/WebSocket.h"

#include "vestra/platform/websocket/LockingExecutor.h"

#include <cctype>
#include <deque>
#include <future>
#include <optional>
#include <stdexcept>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>

namespace platform::websocket {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = boost::beast::websocket;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct WebSocket::Io {
  asio::io_context ioc{1};
  asio::executor_work_guard<asio::io_context::executor_type> work{ioc.get_executor()};
  // Held by every handler of the connection and by senders on other threads.
  std::shared_ptr<std::recursive_mutex> lock = std::make_shared<std::recursive_mutex>();
  detail::LockingExecutor<asio::io_context::executor_type> executor{ioc.get_executor(), lock};
  std::thread thread;
};

// One connection from Connect to its end. Lives on the I/O thread: every member function except
// the constructor runs there.
class WebSocket::Session : public std::enable_shared_from_this<Session> {
 public:
  explicit Session(WebSocket& owner) : owner_(owner), endedFuture_(ended_.get_future().share()) {}
  virtual ~Session() = default;

  virtual void Start(std::function<void(bool)> done) = 0;
  // Queues a frame and starts writing; false (after calling done(false)) when not open.
  virtual bool Write(std::string data, bool binary, std::function<void(bool)> done) = 0;
  virtual void Close() = 0;
  virtual void Abort() = 0;

  std::shared_future<void> ended() const { return endedFuture_; }

 protected:
  void MarkEnded() {
    if (!endedSet_) {
      endedSet_ = true;
      ended_.set_value();
    }
  }
  void SetConnected(bool connected) { owner_.connected_.store(connected); }
  WebSocket& owner_;

 private:
  std::promise<void> ended_;
  std::shared_future<void> endedFuture_;
  bool endedSet_ = false;
};

namespace {

using PlainStream = ws::stream<beast::tcp_stream>;
using TlsStream = ws::stream<beast::ssl_stream<beast::tcp_stream>>;

bool IsToken(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (std::isalnum(c)) continue;
    if (std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return true;
}

struct Settings {
  WebSocketUrl url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> protocols;
  std::chrono::milliseconds timeout;
};

template <class Stream>
class StreamSession final : public WebSocket::Session {
 public:

  // For TLS the context must outlive the stream; it is kept here.
  using Executor = detail::LockingExecutor<asio::io_context::executor_type>;
  StreamSession(WebSocket& owner, const Executor& executor, Settings settings,
                std::shared_ptr<asio::ssl::context> tls = nullptr)
      : Session(owner), settings_(std::move(settings)), tls_(std::move(tls)), resolver_(executor),
        stream_(Make(executor)) {}

  void Start(std::function<void(bool)> done) override {
    startDone_ = std::move(done);
    if (aborted_) return Fail({});
    auto self = Self();
    resolver_.async_resolve(settings_.url.resolveHost, settings_.url.port,
                            [self](beast::error_code ec, tcp::resolver::results_type results) {
                              if (ec) return self->Fail("cannot resolve " + self->settings_.url.host + ": " + ec.message());
                              self->OnResolved(results);
                            });
  }

  bool Write(std::string data, bool binary, std::function<void(bool)> done) override {
    if (!open_ || closing_) {
      if (done) done(false);
      return false;
    }
    queue_.push_back(Queued{std::move(data), binary, std::move(done)});
    if (!writing_) DoWrite();
    return true;
  }

  void Close() override {
    if (!open_) return Abort();
    if (closing_) return;
    closing_ = true;
    FailQueued();
    auto self = Self();
    stream_.async_close(ws::close_code::normal, [self](beast::error_code ec) {
      self->closeEnded_ = true;
      self->closeClean_ = !ec;
      if (ec) self->Abort();
      if (self->readEnded_) self->End(self->readError_);
    });
  }

  void Abort() override {
    aborted_ = true;
    resolver_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().close(ignored);
  }

 private:
  Stream Make(const Executor& executor) const {
    if constexpr (std::is_same_v<Stream, TlsStream>) return Stream(executor, *tls_);
    else return Stream(executor);
  }

  std::shared_ptr<StreamSession> Self() { return std::static_pointer_cast<StreamSession>(shared_from_this()); }

  void OnResolved(const tcp::resolver::results_type& results) {
    if (aborted_) return Fail({});
    auto self = Self();
    beast::get_lowest_layer(stream_).expires_after(settings_.timeout);
    beast::get_lowest_layer(stream_).async_connect(results, [self](beast::error_code ec, const tcp::endpoint&) {
      if (ec) return self->Fail("WebSocket connect to " + self->settings_.url.Endpoint() + " failed: " + Reason(ec));
      self->OnConnected();
    });
  }

  void OnConnected() {
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      auto& tls = stream_.next_layer();
      if (!SSL_set_tlsext_host_name(tls.native_handle(), settings_.url.resolveHost.c_str()))
        return Fail("TLS setup for " + settings_.url.Endpoint() + " failed: cannot set the server name");
      tls.set_verify_mode(asio::ssl::verify_peer);
      tls.set_verify_callback(asio::ssl::host_name_verification(settings_.url.resolveHost));
      auto self = Self();
      tls.async_handshake(asio::ssl::stream_base::client, [self](beast::error_code ec) {
        if (ec)
          return self->Fail("TLS handshake with " + self->settings_.url.Endpoint() + " failed: " + Reason(ec) +
                            " (is the server certificate trusted and issued for this host?)");
        self->Handshake();
      });
    } else {
      Handshake();
    }
  }

  void Handshake() {
    if (aborted_) return Fail({});
    beast::get_lowest_layer(stream_).expires_never();
    ws::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = settings_.timeout;
    timeouts.idle_timeout = ws::stream_base::none();
    timeouts.keep_alive_pings = false;
    stream_.set_option(timeouts);
    stream_.read_message_max(WebSocket::kMaxFrameBytes);
    // A client masks what it sends in this buffer: the default of 4 KiB made a 1 MiB frame 256
    // writes to the socket.
    stream_.write_buffer_bytes(256 * 1024);
    auto headers = settings_.headers;
    auto protocols = settings_.protocols;
    stream_.set_option(ws::stream_base::decorator([headers, protocols](ws::request_type& request) {
      request.set(http::field::user_agent, "Vestra-WebSocket");
      if (!protocols.empty()) {
        std::string list;
        for (const auto& p : protocols) list += (list.empty() ? "" : ", ") + p;
        request.set(http::field::sec_websocket_protocol, list);
      }
      for (const auto& [name, value] : headers) request.set(name, value);
    }));
    auto self = Self();
    std::string host = settings_.url.host;
    bool defaultPort = settings_.url.port == (settings_.url.secure ? "443" : "80");
    if (!defaultPort) host += ":" + settings_.url.port;
    stream_.async_handshake(response_, host, settings_.url.target, [self](beast::error_code ec) {
      if (ec) {
        std::string why = Reason(ec);
        if (ec == ws::error::upgrade_declined && self->response_.result_int() != 0)
          why = "the server answered " + std::to_string(self->response_.result_int()) + " " +
                std::string(self->response_.reason()) + " instead of switching protocols";
        return self->Fail("WebSocket handshake with " + self->settings_.url.Endpoint() + " failed: " + why);
      }
      self->Opened();
    });
  }

  static std::string Reason(const beast::error_code& ec) {
    if (ec == beast::error::timeout) return "timed out";
    return ec.message();
  }

  void Fail(const std::string& message) {
    if (!aborted_ && !message.empty()) owner_.OnError.Invoke(owner_, message);
    Finish(false);
    MarkEnded();
  }

  void Finish(bool ok) {
    if (auto done = std::move(startDone_)) {
      startDone_ = nullptr;
      done(ok);
    }
  }

  void Opened() {
    if (aborted_) return Fail({});
    open_ = true;
    SetConnected(true);
    owner_.OnOpen.Invoke(owner_);
    Finish(true);
    DoRead();
  }

  void DoRead() {
    auto self = Self();
    stream_.async_read(buffer_, [self](beast::error_code ec, size_t bytes) { self->OnRead(ec, bytes); });
  }

  void OnRead(beast::error_code ec, size_t bytes) {
    if (ec) {
      // During our own closing handshake the connection ends when the close completes.
      readEnded_ = true;
      readError_ = ec;
      if (closing_ && !closeEnded_) return;
      return End(ec);
    }
    if (stream_.got_text()) {
      std::string text = beast::buffers_to_string(buffer_.data());
      buffer_.consume(bytes);
      try {
        owner_.OnMessage.InvokeOrThrow(owner_, text);
      } catch (const std::exception& e) {
        owner_.OnError.Invoke(owner_, std::string("WebSocket message handler failed: ") + e.what());
      } catch (...) {
        owner_.OnError.Invoke(owner_, "WebSocket message handler failed");
      }
    } else {
      std::string data = beast::buffers_to_string(buffer_.data());
      buffer_.consume(bytes);
      try {
        owner_.OnBinary.InvokeOrThrow(owner_, data);
      } catch (const std::exception& e) {
        owner_.OnError.Invoke(owner_, std::string("WebSocket message handler failed: ") + e.what());
      } catch (...) {
        owner_.OnError.Invoke(owner_, "WebSocket message handler failed");
      }
    }
    if (open_) DoRead();
  }

  void End(beast::error_code ec) {
    open_ = false;
    SetConnected(false);
    if (ended_) return;
    ended_ = true;
    CloseInfo info;
    if (ec == ws::error::closed || (closing_ && closeClean_)) {
      info.code = static_cast<uint16_t>(stream_.reason().code);
      if (info.code == 0) info.code = 1005;  // a close frame without a status code
      info.reason = std::string(stream_.reason().reason.c_str());
      info.clean = true;
    } else {
      info.code = 1006;
      if (!closing_ && !aborted_)
        owner_.OnError.Invoke(owner_, "WebSocket connection to " + settings_.url.Endpoint() + " lost: " + Reason(ec));
    }
    FailQueued();
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().close(ignored);
    owner_.OnClose.Invoke(owner_, info);
    MarkEnded();
  }

  void DoWrite() {
    writing_ = true;
    stream_.binary(queue_.front().binary);
    auto self = Self();
    stream_.async_write(asio::buffer(queue_.front().data), [self](beast::error_code ec, size_t) {
      auto done = std::move(self->queue_.front().done);
      self->queue_.pop_front();
      self->writing_ = false;
      if (done) done(!ec);
      if (ec) {
        self->FailQueued();
        self->Abort();
        return;
      }
      if (!self->queue_.empty() && !self->writing_ && self->open_) self->DoWrite();
    });
  }

  void FailQueued() {
    // A write in flight keeps its entry at the front until its completion runs.
    size_t keep = writing_ ? 1 : 0;
    while (queue_.size() > keep) {
      auto done = std::move(queue_.back().done);
      queue_.pop_back();
      if (done) done(false);
    }
  }

  Settings settings_;
  std::shared_ptr<asio::ssl::context> tls_;
  tcp::resolver resolver_;
  Stream stream_;
  beast::flat_buffer buffer_;
  ws::response_type response_;
  std::function<void(bool)> startDone_;
  struct Queued {
    std::string data;
    bool binary;
    std::function<void(bool)> done;
  };
  std::deque<Queued> queue_;
  bool writing_ = false;
  bool open_ = false;
  bool closing_ = false;
  bool aborted_ = false;
  bool readEnded_ = false;
  beast::error_code readError_;
  bool closeEnded_ = false;
  bool closeClean_ = false;
  bool ended_ = false;
};

}  // namespace

WebSocket::WebSocket(std::string url, std::vector<std::string> protocols)
    : url_(std::move(url)), parsed_(ParseWebSocketUrl(url_)), protocols_(std::move(protocols)),
      io_(std::make_unique<Io>()) {
  io_->thread = std::thread([io = io_.get()] {
    for (;;) {
      try {
        io->ioc.run();
        return;
      } catch (...) {
        // A send's completion threw; the connection goes on.
      }
    }
  });
}

WebSocket::~WebSocket() {
  if (OnIoThread()) {
    // Destroyed from one of its own notifications: stop the loop and let the thread end.
    if (auto s = CurrentSession()) s->Abort();
    io_->ioc.stop();
    io_->thread.detach();
    (void)io_.release();  // the detached thread still runs on it; a small leak beats a crash
    return;
  }
  // Subscribers are not called back from the destructor: they may be gone already.
  OnOpen.Clear();
  OnMessage.Clear();
  OnBinary.Clear();
  OnError.Clear();
  OnClose.Clear();
  Close();
  io_->work.reset();
  io_->ioc.stop();
  io_->thread.join();
  session_.reset();
  io_.reset();
}

void WebSocket::SetHeader(std::string name, std::string value) {
  if (!IsToken(name))
    throw std::invalid_argument("WebSocket header name \"" + name + "\" is not a valid header name");
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    throw std::invalid_argument("WebSocket header \"" + name + "\": the value must not contain CR, LF or NUL");
  std::lock_guard lock(lock_);
  for (auto& [n, v] : headers_) {
    if (beast::iequals(n, name)) {
      v = std::move(value);
      return;
    }
  }
  headers_.emplace_back(std::move(name), std::move(value));
}

void WebSocket::SetCaFile(std::string path) {
  std::lock_guard lock(lock_);
  caFile_ = std::move(path);
}

void WebSocket::SetHandshakeTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(lock_);
  timeout_ = timeout;
}

bool WebSocket::OnIoThread() const { return std::this_thread::get_id() == io_->thread.get_id(); }

std::shared_ptr<WebSocket::Session> WebSocket::CurrentSession() const {
  std::lock_guard lock(lock_);
  return session_;
}

void WebSocket::RaiseError(const std::string& message) { OnError.Invoke(*this, message); }

bool WebSocket::Connect() {
  if (OnIoThread()) throw std::logic_error("WebSocket::Connect cannot be called from a WebSocket notification");
  std::lock_guard connectLock(connectLock_);
  if (connected_.load()) return true;

  // A previous connection that is still going down finishes first.
  if (auto previous = CurrentSession()) {
    asio::post(io_->executor, [previous] { previous->Abort(); });
    previous->ended().wait();
  }

  Settings settings;
  std::string caFile;
  {
    std::lock_guard lock(lock_);
    settings = {parsed_, headers_, protocols_, timeout_};
    caFile = caFile_;
  }

  std::shared_ptr<Session> session;
  if (parsed_.secure) {
    auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    beast::error_code ec;
    if (caFile.empty()) tls->set_default_verify_paths(ec);
    else tls->load_verify_file(caFile, ec);
    if (ec) {
      RaiseError("WebSocket TLS setup failed: cannot load " +
                 (caFile.empty() ? std::string("the system's certificates") : "the CA file " + caFile) + ": " +
                 ec.message());
      return false;
    }
    session = std::make_shared<StreamSession<TlsStream>>(
        *this, io_->executor, std::move(settings), tls);
  } else {
    session = std::make_shared<StreamSession<PlainStream>>(*this, io_->executor, std::move(settings));
  }
  {
    std::lock_guard lock(lock_);
    session_ = session;
  }
  auto result = std::make_shared<std::promise<bool>>();
  auto future = result->get_future();
  asio::post(io_->executor, [session, result] { session->Start([result](bool ok) { result->set_value(ok); }); });
  return future.get();
}

void WebSocket::Close() {
  auto session = CurrentSession();
  if (!session) return;
  asio::post(io_->executor, [session] { session->Close(); });
  if (OnIoThread()) return;
  std::chrono::milliseconds timeout;
  {
    std::lock_guard lock(lock_);
    timeout = timeout_;
  }
  if (session->ended().wait_for(timeout + std::chrono::milliseconds(500)) != std::future_status::ready) {
    asio::post(io_->executor, [session] { session->Abort(); });
    session->ended().wait_for(std::chrono::seconds(2));
  }
}

bool WebSocket::Send(std::string_view text) {
  auto session = CurrentSession();
  if (!session || !connected_.load()) {
    RaiseError("WebSocket send to " + parsed_.Endpoint() + " failed: the connection is not open");
    return false;
  }
  // The write starts here, on the caller's thread, under the connection's lock; its completion
  // runs on the I/O thread. A failure after this point ends the connection (OnError, OnClose).
  std::lock_guard hold(*io_->lock);
  return session->Write(std::string(text), false, nullptr);
}

bool WebSocket::SendBinary(std::string_view bytes) {
  std::vector<Frame> frames;
  frames.push_back(Frame{std::string(bytes), true});
  return SendFrames(std::move(frames));
}

bool WebSocket::SendFrames(std::vector<Frame> frames) {
  auto session = CurrentSession();
  if (!session || !connected_.load()) {
    RaiseError("WebSocket send to " + parsed_.Endpoint() + " failed: the connection is not open");
    return false;
  }
  // Queued together under the connection's lock: no other sender's frame comes between them.
  std::lock_guard hold(*io_->lock);
  for (auto& frame : frames)
    if (!session->Write(std::move(frame.data), frame.binary, nullptr)) return false;
  return true;
}

void WebSocket::SendFramesAsync(std::vector<Frame> frames, std::function<void(bool)> completed) {
  auto session = CurrentSession();
  if (!session || frames.empty()) {
    if (completed) asio::post(io_->executor, [completed, ok = session != nullptr] { completed(ok); });
    return;
  }
  asio::post(io_->executor, [session, frames = std::move(frames), completed = std::move(completed)]() mutable {
    // A frame that cannot be queued fails the rest; the last one reports for all of them.
    for (size_t i = 0; i < frames.size(); ++i) {
      bool last = i + 1 == frames.size();
      if (!session->Write(std::move(frames[i].data), frames[i].binary, last ? std::move(completed) : nullptr)) {
        if (!last && completed) completed(false);
        return;
      }
    }
  });
}

void WebSocket::SendAsync(std::string text, std::function<void(bool)> completed) {
  auto session = CurrentSession();
  if (!session) {
    if (completed) asio::post(io_->executor, [completed] { completed(false); });
    return;
  }
  asio::post(io_->executor, [session, frame = std::move(text), completed = std::move(completed)]() mutable {
    session->Write(std::move(frame), false, std::move(completed));
  });
}

}  // namespace platform::websocket
