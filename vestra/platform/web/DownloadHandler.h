// What a web request does with the body it receives.
//
// A request hands its body to one download handler, block by block, on the main thread (inside
// platform::web::Pump, which the engine calls once per frame). The order for one transfer is
// always:
//
//   ReceiveContentLength(n)     once, when the response announced a length (never otherwise)
//   ReceiveData(block) ...      every body block, in order; answer false to stop the transfer
//   CompleteContent()           once, when the transfer has ended, with or without an error
//
// CompleteContent is also called after a failed transfer (refused connection, reset, short
// body, an HTTP error status): requestError() then holds the same text as the request's
// error(). After Abort or Dispose of the request, or after ReceiveData answered false, nothing
// more is called except AbortContent().
//
// Kinds of handlers:
//   StreamingDownloadHandler  derive from it to take the body block by block (nothing is kept)
//   BufferDownloadHandler     keeps the body in memory: data() and text()
//   FileDownloadHandler       writes the body to a file, replacing it only after a success
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform::web {

class DownloadHandler {
 public:
  DownloadHandler() = default;
  virtual ~DownloadHandler() = default;
  DownloadHandler(const DownloadHandler&) = delete;
  DownloadHandler& operator=(const DownloadHandler&) = delete;

  // A block of body bytes. The block is only valid during the call. Answer true to go on
  // receiving, false to stop: the request then ends as aborted ("Request aborted", or the
  // text given to Fail).
  virtual bool ReceiveData(std::span<const uint8_t> block) = 0;
  // The body length the response announced (for a range response, the length of the range).
  virtual void ReceiveContentLength(uint64_t length) {}
  // The transfer has ended; requestError() is empty after a success.
  virtual void CompleteContent() {}
  // The transfer was abandoned (Abort, Dispose, or ReceiveData answered false) before it ended.
  virtual void AbortContent() {}

  // The body as kept by the handler; empty for handlers that do not keep it.
  virtual std::span<const uint8_t> data() const { return {}; }
  // Progress between 0 and 1. By default: bytes received / announced length, 0 when no length
  // was announced, 1 once complete.
  virtual float GetProgress() const;

  // What the request told this handler so far.
  uint64_t receivedBytes() const { return received_; }
  // The announced length, or -1 while none is known.
  int64_t contentLength() const { return content_length_; }
  bool isComplete() const { return complete_; }
  // The request's error text as of the last call (set before CompleteContent).
  const std::string& requestError() const { return request_error_; }

 protected:
  // Ends the transfer with this error text; ReceiveData should answer false after calling it.
  // Used for local failures such as a file that cannot be written.
  void Fail(std::string message) { failure_ = std::move(message); }

 private:
  friend class Delivery;
  uint64_t received_ = 0;
  int64_t content_length_ = -1;
  bool complete_ = false;
  std::string request_error_;
  std::string failure_;
};

// The handler to derive from for taking the body block by block without keeping it
// (downloads straight into a file of the caller's own, checksums, counting).
class StreamingDownloadHandler : public DownloadHandler {
 public:
  bool ReceiveData(std::span<const uint8_t> block) override { return true; }
};

}  // namespace platform::web
