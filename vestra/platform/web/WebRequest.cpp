#include "vestra/platform/web/WebRequest.h"

#include "vestra/platform/web/BufferDownloadHandler.h"
#include "vestra/platform/web/internal/FramePump.h"
#include "vestra/platform/web/internal/Transfer.h"

#include <algorithm>
#include <stdexcept>

namespace platform::web {

namespace {

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
         });
}

// RFC 9110 token characters.
bool IsTokenChar(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

}  // namespace

std::string EscapeUrl(const std::string& url) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (unsigned char c : url) {
    bool escape = c <= 0x20 || c >= 0x7F || std::string_view("\"<>\\^`{|}").find(char(c)) != std::string_view::npos;
    if (!escape) {
      out.push_back(char(c));
      continue;
    }
    out.push_back('%');
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

std::unique_ptr<WebRequest> WebRequest::Get(std::string url) {
  auto request = std::make_unique<WebRequest>(std::move(url));
  request->SetDownloadHandler(std::make_unique<BufferDownloadHandler>());
  return request;
}

WebRequest::WebRequest(std::string url) : transfer_(std::make_shared<Transfer>()) {
  transfer_->url = std::move(url);
}

WebRequest::~WebRequest() { Dispose(); }

const std::string& WebRequest::url() const { return transfer_->url; }

void WebRequest::SetRequestHeader(const std::string& name, const std::string& value) {
  if (transfer_->sent) throw std::logic_error("SetRequestHeader: the request to " + url() + " was already sent");
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return IsTokenChar(c); }))
    throw std::invalid_argument("SetRequestHeader: \"" + name + "\" is not a valid header name");
  if (value.find_first_of("\r\n") != std::string::npos || value.find('\0') != std::string::npos)
    throw std::invalid_argument("SetRequestHeader: the value of \"" + name + "\" holds a line break");
  for (auto& [n, v] : transfer_->headers)
    if (EqualNoCase(n, name)) {
      v = value;
      return;
    }
  transfer_->headers.emplace_back(name, value);
}

std::string WebRequest::GetRequestHeader(const std::string& name) const {
  for (const auto& [n, v] : transfer_->headers)
    if (EqualNoCase(n, name)) return v;
  return {};
}

void WebRequest::SetDownloadHandler(std::unique_ptr<DownloadHandler> handler) {
  transfer_->handler = std::shared_ptr<DownloadHandler>(std::move(handler));
}

void WebRequest::SetDownloadHandler(DownloadHandler& handler) {
  transfer_->handler = std::shared_ptr<DownloadHandler>(&handler, [](DownloadHandler*) {});
}

DownloadHandler* WebRequest::downloadHandler() const { return transfer_->handler.get(); }

void WebRequest::SetTimeout(int seconds) { transfer_->timeoutSeconds = std::max(0, seconds); }

void WebRequest::SetLowSpeedLimit(long bytesPerSecond, long seconds) {
  transfer_->lowSpeedBytesPerSecond = std::max(0L, bytesPerSecond);
  transfer_->lowSpeedSeconds = std::max(0L, seconds);
}

void WebRequest::SetMaxRedirects(long count) { transfer_->maxRedirects = std::max(0L, count); }

void WebRequest::Send() {
  if (transfer_->sent || transfer_->done) return;
  transfer_->sent = true;
  transfer_->wireUrl = EscapeUrl(transfer_->url);
  EnsureFramePump();
  StartTransfer(transfer_);
}

void WebRequest::Abort() {
  if (transfer_->done) return;
  AbortTransfer(*transfer_, "Request aborted");
  if (transfer_->sent) CancelTransfer(transfer_);
}

void WebRequest::Dispose() {
  if (!transfer_->done && transfer_->sent) Abort();
  transfer_->handler.reset();
}

bool WebRequest::IsDone() const { return transfer_->done; }
bool WebRequest::isSent() const { return transfer_->sent; }
const std::string& WebRequest::error() const { return transfer_->error; }
bool WebRequest::timedOut() const { return transfer_->timedOut; }
uint64_t WebRequest::downloadedBytes() const { return transfer_->downloaded; }
long WebRequest::responseCode() const { return transfer_->responseCode; }
long WebRequest::redirectCount() const { return transfer_->redirects; }

float WebRequest::downloadProgress() const {
  const Transfer& t = *transfer_;
  if (t.done) return 1.0f;
  if (t.contentLength <= 0) return 0.0f;
  return std::min(1.0f, float(double(t.downloaded) / double(t.contentLength)));
}

}  // namespace platform::web
