// HTTP(S) and file:// GET requests, the engine's web request.
//
//   auto request = platform::web::WebRequest::Get("https://example.org/hot/DLC/Android/ver");
//   request->SetRequestHeader("Range", "bytes=1024-");
//   request->SetDownloadHandler(std::make_unique<platform::web::FileDownloadHandler>(path));
//   request->Send();
//   co_await *request;               // in a routine: resumes on the frame after it is done
//   if (!request->error().empty()) ...
//
// Everything here runs on the main thread. The transfer itself runs on the web worker thread
// (libcurl's multi interface); what it receives reaches the handler and this object only inside
// platform::web::Pump(), which the engine calls once per frame (see Transport.h). Between two
// pumps the state of a request does not change.
//
// - error(): empty while there is none. An HTTP status of 400 or more is an error whose text is
//   the status line ("HTTP/1.1 404 Not Found"); it is set as soon as the response headers are
//   delivered, before any of the body. Transport failures carry libcurl's description
//   ("Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
//   "transfer closed with 100 bytes remaining to read", ...). Abort gives "Request aborted".
// - IsDone(): the transfer has ended (success, failure or abort) and every callback ran.
// - downloadedBytes(): body bytes handed to the download handler so far.
// - downloadProgress(): downloadedBytes / announced length; 0 without a length; 1 when done.
// - responseCode(): the final HTTP status, 0 before the headers and for file:// URLs.
//
// Bytes a URL cannot hold as they are (spaces, control characters, non-ASCII such as the UTF-8
// of Chinese file names, and "<>\"\\^`{|}") are percent-escaped when the request is sent; an
// existing "%XX" is kept, so an already escaped URL is not escaped twice. url() answers the URL
// as given. Redirects are followed (at most 32 unless SetMaxRedirects says otherwise, to http and
// https only; one more fails with "Maximum (<n>) redirects followed"). https verifies the server's
// certificate and host name against the system's certificate store (or the file set with
// SetTransportSettings). For file:// URLs a "Range: bytes=N-" header selects the byte range.
// Destroying the request disposes it.
#pragma once

#include "vestra/platform/web/DownloadHandler.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform::web {

struct Transfer;

// The URL as sent: the bytes a URL cannot hold percent-escaped ("a b" → "a%20b").
std::string EscapeUrl(const std::string& url);

class WebRequest {
 public:
  // A GET request whose body is kept in memory (a BufferDownloadHandler).
  static std::unique_ptr<WebRequest> Get(std::string url);

  // A GET request without a download handler (the body is counted and dropped).
  explicit WebRequest(std::string url);
  ~WebRequest();
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  const std::string& url() const;

  // Adds or replaces a request header. Throws std::invalid_argument for a name that is not a
  // header token or a name or value holding a line break; throws std::logic_error after Send.
  void SetRequestHeader(const std::string& name, const std::string& value);
  // The value set for a header (compared ignoring case), empty when none.
  std::string GetRequestHeader(const std::string& name) const;

  // The request owns this handler; it is released by Dispose or with the request.
  void SetDownloadHandler(std::unique_ptr<DownloadHandler> handler);
  // A handler owned by the caller, which must keep it alive until Dispose or the request's end.
  void SetDownloadHandler(DownloadHandler& handler);
  DownloadHandler* downloadHandler() const;
  template <class T>
  T* downloadHandler() const {
    return dynamic_cast<T*>(downloadHandler());
  }

  // Seconds before the whole transfer fails with a timeout; 0 (the default) waits for ever.
  void SetTimeout(int seconds);
  // The transfer fails when it moves fewer than bytesPerSecond on average over `seconds`
  // (waiting for the answer included; a transfer paused because the main thread has not taken
  // its data yet does not count). Error text: "Operation too slow. Less than <n> bytes/sec
  // transferred the last <s> seconds". 0 for either (the default) turns it off.
  void SetLowSpeedLimit(long bytesPerSecond, long seconds);
  // Redirects the transfer may follow (32 by default; 0: none, a 3xx answer fails the request).
  // Each one is another request to a server: callers that bound their attempts count them.
  void SetMaxRedirects(long count);

  // Starts the transfer. A request is sent once; a second Send does nothing.
  void Send();
  // Ends a running transfer: done, error "Request aborted", the handler gets AbortContent.
  // Does nothing to a request that has ended.
  void Abort();
  // Aborts when running and releases the download handler. The request stays readable.
  void Dispose();

  bool IsDone() const;
  bool isSent() const;
  const std::string& error() const;
  // The transfer ended by a timeout (SetTimeout, SetLowSpeedLimit or the connect timeout); the
  // body bytes delivered before it are as the server sent them.
  bool timedOut() const;
  uint64_t downloadedBytes() const;
  float downloadProgress() const;
  long responseCode() const;
  // Redirects the transfer followed, known once it is done (a request that failed for one too
  // many counts the ones it followed).
  long redirectCount() const;

 private:
  std::shared_ptr<Transfer> transfer_;
};

}  // namespace platform::web
