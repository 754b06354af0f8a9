// Internal: the state of one transfer, shared by its WebRequest (main thread), the delivery in
// Pump (main thread) and the web worker. What the worker learns reaches the main thread as
// arrivals through a hand-over queue (Transport.cpp), never through these fields. Not part of
// the web layer's interface.
#pragma once

#include "vestra/platform/web/DownloadHandler.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::web {

struct Transfer : std::enable_shared_from_this<Transfer> {
  // Set on the main thread before the transfer starts; read-only afterwards.
  std::string url;
  std::string wireUrl;  // url with the bytes a URL cannot hold percent-escaped
  std::vector<std::pair<std::string, std::string>> headers;
  long timeoutSeconds = 0;
  long lowSpeedBytesPerSecond = 0;
  long lowSpeedSeconds = 0;
  long maxRedirects = 32;

  // Main thread only.
  std::shared_ptr<DownloadHandler> handler;
  bool sent = false;
  bool done = false;
  bool headersDelivered = false;
  std::string error;
  bool timedOut = false;  // the transfer ended by a timeout (error says which)
  uint64_t downloaded = 0;
  int64_t contentLength = -1;
  long responseCode = 0;
  long redirects = 0;  // redirects followed, known once done

  // Set by the main thread (Abort, Dispose, a handler that stops); read by both.
  std::atomic<bool> cancelled{false};

  // Worker thread only.
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::string statusLine;
  bool headersSeen = false;
  bool paused = false;           // by backpressure, until the main thread's resume command
  std::vector<uint8_t> filling;  // body bytes not yet handed to the main thread

  // Body bytes handed to the main thread and not taken yet: the worker adds, Pump subtracts.
  std::atomic<size_t> buffered{0};
};

// Worker side of a request's life, called by WebRequest on the main thread.
void StartTransfer(const std::shared_ptr<Transfer>& transfer);
void CancelTransfer(const std::shared_ptr<Transfer>& transfer);
// Marks the request ended with `why` and tells its handler (AbortContent). Main thread.
void AbortTransfer(Transfer& transfer, const std::string& why);

}  // namespace platform::web
