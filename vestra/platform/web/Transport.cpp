#include "vestra/platform/web/Transport.h"

#include "vestra/platform/web/internal/Transfer.h"

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/text/Text.h"
#include "vestra/platform/threads/HandoffQueue.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_set>

namespace platform::web {

namespace {

// Bytes libcurl hands over per write callback at most; also the size of a pooled block.
constexpr long kReceiveBufferSize = 512 * 1024;
// Pooled blocks kept for reuse.
constexpr size_t kPoolLimit = 64;

using platform::text::StartsWithNoCase;

std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace((unsigned char)text[b])) ++b;
  while (e > b && std::isspace((unsigned char)text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

const char* ReasonPhrase(long code) {
  switch (code) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

// "HTTP/1.1 404 Not Found" as the server sent it; a status line without a reason (HTTP/2 has
// none) gets the standard one, so the text reads the same whatever the protocol.
std::string StatusError(const std::string& statusLine, long code) {
  std::string line = statusLine.empty() ? "HTTP " + std::to_string(code) : statusLine;
  size_t first = line.find(' ');
  bool hasReason = first != std::string::npos && line.find(' ', first + 1) != std::string::npos;
  const char* reason = ReasonPhrase(code);
  if (!hasReason && *reason) line += std::string(" ") + reason;
  return line;
}

// What the worker hands over to the main thread about one transfer, in the order it happened.
struct Arrival {
  enum class Kind { Headers, Body, Paused, Finished };
  std::shared_ptr<Transfer> transfer;
  Kind kind = Kind::Body;
  std::vector<uint8_t> body;   // Body: one block
  long responseCode = 0;       // Headers
  int64_t contentLength = -1;  // Headers
  std::string text;            // Headers: the status line; Finished: the failure ("" on success)
  bool timedOut = false;       // Finished
  long redirects = 0;          // Finished: redirects followed
};

class Transport {
 public:
  static Transport& Instance() {
    static Transport transport;
    return transport;
  }

  void Start(const std::shared_ptr<Transfer>& transfer) { Post(Command::Add, transfer); }
  void Cancel(const std::shared_ptr<Transfer>& transfer) { Post(Command::Cancel, transfer); }

  void Pump();
  bool WaitForActivity(std::chrono::milliseconds timeout) { return arrivals_.WaitFor(timeout); }

  void SetSettings(const TransportSettings& settings) {
    std::lock_guard<std::mutex> hold(lock_);
    settings_ = settings;
    bufferLimit_.store(settings.bufferLimit, std::memory_order_relaxed);
  }
  TransportSettings Settings() {
    std::lock_guard<std::mutex> hold(lock_);
    return settings_;
  }
  TransportStats Stats() {
    TransportStats stats;
    stats.runningTransfers = running_.load(std::memory_order_relaxed);
    stats.peakBufferedBytes = peakBuffered_.load(std::memory_order_relaxed);
    stats.pauses = pauses_.load(std::memory_order_relaxed);
    return stats;
  }
  void ResetStats() {
    peakBuffered_.store(0, std::memory_order_relaxed);
    pauses_.store(0, std::memory_order_relaxed);
  }

 private:
  enum class Command { Add, Cancel, Resume };
  using CommandItem = std::pair<Command, std::shared_ptr<Transfer>>;

  Transport() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // What the worker hands over wakes a main thread that sleeps out its frame (docs/updater.md,
    // "Frames and transfers"): a block is taken, and the transfer resumed, at once.
    arrivals_.WakeOnPush(&platform::threads::Wakeup::Main());
  }
  ~Transport() {
    if (worker_.joinable()) {
      stop_.store(true);
      curl_multi_wakeup(multi_);
      worker_.join();
    }
    if (multi_) curl_multi_cleanup(multi_);
  }

  void Post(Command command, const std::shared_ptr<Transfer>& transfer) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!multi_) {
        multi_ = curl_multi_init();
        if (!multi_) throw std::runtime_error("web requests: libcurl could not create its multi handle");
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, settings_.maxConnectionsPerHost);
        worker_ = std::thread([this] { Run(); });
      }
    }
    commands_.Push({command, transfer});
    curl_multi_wakeup(multi_);
  }

  // --- worker thread ---------------------------------------------------------------------

  void Run() {
    std::vector<CommandItem> commands;
    while (!stop_.load()) {
      commands_.TakeAll(commands);
      for (auto& [command, transfer] : commands) {
        switch (command) {
          case Command::Add: Add(transfer); break;
          case Command::Cancel: Remove(transfer); break;
          case Command::Resume: Resume(transfer); break;
        }
      }
      commands.clear();
      int running = 0;
      curl_multi_perform(multi_, &running);
      FlushAll();
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        Transfer* raw = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &raw);
        Finish(raw, message->data.result);
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    for (const auto& transfer : active_) Release(*transfer);
    active_.clear();
  }

  void Add(const std::shared_ptr<Transfer>& transfer) {
    if (transfer->cancelled) return;
    TransportSettings settings = Settings();
    CURL* easy = curl_easy_init();
    if (!easy) {
      FinishWith(*transfer, "web requests: libcurl could not create a transfer");
      return;
    }
    Transfer& t = *transfer;
    t.easy = easy;
    curl_easy_setopt(easy, CURLOPT_URL, t.wireUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, t.maxRedirects);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transport::OnWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transport::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Vestra");
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    // HTTP/2 where a TLS server offers it (ALPN), HTTP/1.1 for plain http. A request to a host
    // whose connection is being set up waits for it, to multiplex on it as a stream, instead of
    // opening a connection of its own: many small files share one connection.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    if (t.wireUrl.starts_with("https://")) curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.certificateAuthorityFile.empty())
      curl_easy_setopt(easy, CURLOPT_CAINFO, settings.certificateAuthorityFile.c_str());
    if (settings.connectTimeoutSeconds > 0)
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSeconds);
    if (t.timeoutSeconds > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT, t.timeoutSeconds);
    if (t.lowSpeedBytesPerSecond > 0 && t.lowSpeedSeconds > 0) {
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, t.lowSpeedBytesPerSecond);
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, t.lowSpeedSeconds);
    }

    bool file = StartsWithNoCase(t.url, "file:");
    for (const auto& [name, value] : t.headers) {
      if (file) {
        // file:// has no headers; a byte range is the one that means something there.
        if (StartsWithNoCase(name, "range") && name.size() == 5 && StartsWithNoCase(value, "bytes="))
          curl_easy_setopt(easy, CURLOPT_RANGE, value.c_str() + 6);
        continue;
      }
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      t.headerList = curl_slist_append(t.headerList, line.c_str());
    }
    if (t.headerList) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headerList);

    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
      FinishWith(t, "web requests: libcurl could not start the transfer");
      Release(t);
      return;
    }
    active_.insert(transfer);
    running_.store(active_.size(), std::memory_order_relaxed);
  }

  // What the transfer handed over already reaches Pump, which delivers nothing of a cancelled
  // transfer and only recycles its blocks.
  void Remove(const std::shared_ptr<Transfer>& transfer) {
    auto it = active_.find(transfer);
    if (it == active_.end()) return;
    Release(*transfer);
    transfer->filling = {};
    active_.erase(it);
    running_.store(active_.size(), std::memory_order_relaxed);
  }

  void Resume(const std::shared_ptr<Transfer>& transfer) {
    transfer->paused = false;
    if (!active_.count(transfer) || !transfer->easy) return;
    curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
  }

  void Release(Transfer& t) {
    if (t.easy) {
      curl_multi_remove_handle(multi_, t.easy);
      curl_easy_cleanup(t.easy);
      t.easy = nullptr;
    }
    if (t.headerList) curl_slist_free_all(t.headerList);
    t.headerList = nullptr;
  }

  void Finish(Transfer* raw, CURLcode result) {
    if (!raw) return;
    std::shared_ptr<Transfer> transfer = raw->shared_from_this();
    if (!active_.count(transfer)) return;
    Transfer& t = *transfer;
    std::string failure;
    if (result != CURLE_OK) {
      failure = t.errorBuffer[0] ? Trim(t.errorBuffer) : curl_easy_strerror(result);
      if (failure.empty()) failure = curl_easy_strerror(result);
    }
    if (!t.headersSeen) NoteHeaders(t);
    long redirects = 0;
    curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_COUNT, &redirects);
    Release(t);
    active_.erase(transfer);
    FinishWith(t, std::move(failure), result == CURLE_OPERATION_TIMEDOUT, redirects);
  }

  void FinishWith(Transfer& t, std::string failure, bool timedOut = false, long redirects = 0) {
    Flush(t);
    running_.store(active_.size(), std::memory_order_relaxed);
    Arrival finished = Arrive(t, Arrival::Kind::Finished);
    finished.text = std::move(failure);
    finished.timedOut = timedOut;
    finished.redirects = redirects;
    arrivals_.Push(std::move(finished));
  }

  // The final response's headers are in (or the body starts without any, as for file://).
  void NoteHeaders(Transfer& t) {
    t.headersSeen = true;
    long code = 0;
    curl_off_t length = -1;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    Arrival headers = Arrive(t, Arrival::Kind::Headers);
    headers.responseCode = code;
    headers.contentLength = length;
    headers.text = t.statusLine;
    arrivals_.Push(std::move(headers));
  }

  static Arrival Arrive(Transfer& t, Arrival::Kind kind) {
    Arrival arrival;
    arrival.transfer = t.shared_from_this();
    arrival.kind = kind;
    return arrival;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    Transfer& t = *static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    if (StartsWithNoCase(line, "HTTP/")) {
      t.statusLine = Trim(line);
      return n;
    }
    if (Trim(line).empty() && !t.headersSeen) {
      long code = 0;
      curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
      char* location = nullptr;
      curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location);
      bool interim = code < 200 && code != 0;
      bool followed = code >= 300 && code < 400 && location != nullptr;
      if (!interim && !followed) Instance().NoteHeaders(t);
    }
    return n;
  }

  // Body bytes are copied into the transfer's filling block; full blocks (and at the end of
  // every round of transfers, whatever is there) are handed to the main thread.
  static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    Transfer& t = *static_cast<Transfer*>(user);
    size_t n = size * count;
    Transport& self = Instance();
    if (!t.headersSeen) self.NoteHeaders(t);
    if (t.cancelled) return CURL_WRITEFUNC_ERROR;
    size_t held = t.buffered.load(std::memory_order_acquire) + t.filling.size();
    if (held > 0 && held + n > self.bufferLimit_.load(std::memory_order_relaxed)) {
      self.Flush(t);
      if (!t.paused) self.pauses_.fetch_add(1, std::memory_order_relaxed);
      t.paused = true;
      self.arrivals_.Push(Arrive(t, Arrival::Kind::Paused));  // the next Pump resumes it
      return CURL_WRITEFUNC_PAUSE;
    }
    if (t.filling.capacity() - t.filling.size() < n) {
      self.Flush(t);
      if (!self.spare_.empty()) {
        t.filling = std::move(self.spare_.back());
        self.spare_.pop_back();
        t.filling.clear();
      }
      t.filling.reserve(std::max<size_t>(n, kReceiveBufferSize));
    }
    t.filling.insert(t.filling.end(), reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + n);
    if (t.filling.size() == t.filling.capacity()) self.Flush(t);
    return n;
  }

  // Worker: hands the filling block to the main thread (and takes spare blocks from the pool).
  void Flush(Transfer& t) {
    if (t.filling.empty()) return;
    size_t buffered = t.buffered.fetch_add(t.filling.size(), std::memory_order_acq_rel) + t.filling.size();
    uint64_t peak = peakBuffered_.load(std::memory_order_relaxed);
    while (buffered > peak && !peakBuffered_.compare_exchange_weak(peak, buffered, std::memory_order_relaxed)) {
    }
    Arrival body = Arrive(t, Arrival::Kind::Body);
    body.body = std::move(t.filling);
    t.filling = {};
    arrivals_.Push(std::move(body));
    if (spare_.size() < 4) {
      std::lock_guard<std::mutex> hold(lock_);
      while (spare_.size() < 4 && !pool_.empty()) {
        spare_.push_back(std::move(pool_.back()));
        pool_.pop_back();
      }
    }
  }

  void FlushAll() {
    for (const auto& transfer : active_) Flush(*transfer);
  }

  std::mutex lock_;  // guards settings_, pool_ and the start of the worker
  TransportSettings settings_;
  std::vector<std::vector<uint8_t>> pool_;  // delivered blocks, for the worker to fill again
  std::atomic<size_t> bufferLimit_{TransportSettings{}.bufferLimit};
  std::atomic<size_t> running_{0};
  std::atomic<uint64_t> peakBuffered_{0};
  std::atomic<uint64_t> pauses_{0};
  std::atomic<bool> stop_{false};
  CURLM* multi_ = nullptr;
  std::thread worker_;
  platform::threads::HandoffQueue<CommandItem> commands_;  // to the worker
  platform::threads::HandoffQueue<Arrival> arrivals_;      // to the main thread

  // Main thread only.
  bool pumping_ = false;
  std::vector<Arrival> delivering_;  // reused every Pump

  // Worker only.
  std::unordered_set<std::shared_ptr<Transfer>> active_;
  std::vector<std::vector<uint8_t>> spare_;  // empty blocks ready for filling
};

}  // namespace

// Hands what the worker received to the requests and their handlers, on the main thread.
class Delivery {
 public:
  static void Deliver(Arrival& arrival, std::vector<std::shared_ptr<Transfer>>& stopped) {
    Transfer& t = *arrival.transfer;
    if (t.cancelled || t.done) return;
    // A callback may dispose the request (and drop its handler): hold the handler until we return.
    std::shared_ptr<DownloadHandler> handler = t.handler;
    switch (arrival.kind) {
      case Arrival::Kind::Headers:
        if (t.headersDelivered) return;
        t.headersDelivered = true;
        t.responseCode = arrival.responseCode;
        t.contentLength = arrival.contentLength;
        if (arrival.responseCode >= 400) t.error = StatusError(arrival.text, arrival.responseCode);
        if (handler) {
          handler->content_length_ = arrival.contentLength;
          handler->request_error_ = t.error;
          if (arrival.contentLength >= 0) handler->ReceiveContentLength(uint64_t(arrival.contentLength));
        }
        return;
      case Arrival::Kind::Body: {
        const std::vector<uint8_t>& block = arrival.body;
        t.downloaded += block.size();
        if (!handler) return;
        handler->received_ += block.size();
        handler->request_error_ = t.error;
        bool go_on = handler->ReceiveData(std::span<const uint8_t>(block.data(), block.size()));
        if (t.cancelled || go_on) return;
        t.cancelled = true;
        t.done = true;
        if (t.error.empty()) t.error = handler->failure_.empty() ? "Request aborted" : handler->failure_;
        handler->request_error_ = t.error;
        handler->AbortContent();
        stopped.push_back(arrival.transfer);
        return;
      }
      case Arrival::Kind::Paused:
        return;  // Pump resumes it once everything of this round is delivered
      case Arrival::Kind::Finished:
        t.redirects = arrival.redirects;
        if (t.error.empty()) {
          t.error = arrival.text;
          t.timedOut = arrival.timedOut && !arrival.text.empty();
        }
        t.done = true;
        if (!handler) return;
        handler->request_error_ = t.error;
        handler->complete_ = true;
        handler->CompleteContent();
        // A handler that disposed its request in CompleteContent is its owner's again and may be
        // gone already (a caller's own handler): it is not touched any more.
        if (t.handler != handler) return;
        if (t.error.empty() && !handler->failure_.empty()) t.error = handler->failure_;
        return;
    }
  }

  // A handler callback threw: the request ends with an error naming it; the rest go on.
  static void HandlerThrew(Arrival& arrival, const std::string& what, std::vector<std::shared_ptr<Transfer>>& stopped) {
    Transfer& t = *arrival.transfer;
    engine::Console::LogException("web request " + t.url + ": the download handler threw: " + what);
    if (t.done && t.cancelled) return;
    bool running = !t.done;
    t.cancelled = true;
    t.done = true;
    t.error = "Download handler failed: " + what;
    if (t.handler) t.handler->request_error_ = t.error;
    if (running) stopped.push_back(arrival.transfer);
  }

  static void Abort(Transfer& t, const std::string& why) {
    t.cancelled = true;
    t.done = true;
    t.error = why;
    if (t.handler) {
      std::shared_ptr<DownloadHandler> handler = t.handler;
      handler->request_error_ = why;
      handler->AbortContent();
    }
  }
};

void Transport::Pump() {
  if (pumping_) return;
  pumping_ = true;
  std::vector<Arrival>& arrivals = delivering_;
  arrivals_.TakeAll(arrivals);
  // What is taken no longer counts against the transfers' buffer limit.
  for (const Arrival& arrival : arrivals)
    if (!arrival.body.empty()) arrival.transfer->buffered.fetch_sub(arrival.body.size(), std::memory_order_acq_rel);
  std::vector<std::shared_ptr<Transfer>> stopped, paused;
  bool finished = false;
  for (Arrival& arrival : arrivals) {
    finished = finished || arrival.kind == Arrival::Kind::Finished;
    try {
      Delivery::Deliver(arrival, stopped);
    } catch (const std::exception& e) {
      Delivery::HandlerThrew(arrival, e.what(), stopped);
    } catch (...) {
      Delivery::HandlerThrew(arrival, "unknown exception", stopped);
    }
    if (arrival.kind == Arrival::Kind::Paused) paused.push_back(arrival.transfer);
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (Arrival& arrival : arrivals)
      if (!arrival.body.empty() && pool_.size() < kPoolLimit) pool_.push_back(std::move(arrival.body));
  }
  arrivals.clear();
  bool wake = !stopped.empty();
  for (auto& transfer : paused) {
    if (transfer->done || transfer->cancelled) continue;
    commands_.Push({Command::Resume, transfer});
    wake = true;
  }
  for (auto& transfer : stopped) commands_.Push({Command::Cancel, transfer});
  if (wake) curl_multi_wakeup(multi_);
  // A request that ended lets whoever waits on it go on in the next frame: that frame is wanted
  // now, not at the next tick of the frame rate.
  if (finished) platform::threads::Wakeup::Main().Notify();
  pumping_ = false;
}
void AbortTransfer(Transfer& transfer, const std::string& why) { Delivery::Abort(transfer, why); }

void StartTransfer(const std::shared_ptr<Transfer>& transfer) { Transport::Instance().Start(transfer); }
void CancelTransfer(const std::shared_ptr<Transfer>& transfer) { Transport::Instance().Cancel(transfer); }

void Pump() { Transport::Instance().Pump(); }
bool WaitForActivity(std::chrono::milliseconds timeout) {
  return Transport::Instance().WaitForActivity(timeout);
}
void SetTransportSettings(const TransportSettings& settings) { Transport::Instance().SetSettings(settings); }
TransportSettings GetTransportSettings() { return Transport::Instance().Settings(); }
TransportStats GetTransportStats() { return Transport::Instance().Stats(); }
void ResetTransportStats() { Transport::Instance().ResetStats(); }

}  // namespace platform::web
