// The web worker and the main-thread delivery of every web request.
//
// One worker thread drives libcurl's multi interface for all requests. What it receives goes
// through a hand-over queue (platform/threads/HandoffQueue.h), in the order it happened, and
// Pump() delivers it on the main thread: response headers, body blocks to the download
// handlers, completion. The engine's frame calls Pump() once per frame; a program without the
// engine's frame (a tool, a test) calls it in its own loop.
//
// Backpressure: a request holds at most `bufferLimit` received bytes that the main thread has
// not taken yet. Above that its transfer is paused, and it resumes when Pump has delivered
// them, so a large body streams through a bounded amount of memory however slow the frames.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::web {

// Delivers everything the worker has received since the last call. Main thread only; a call
// from inside a handler callback returns at once.
void Pump();

// Blocks until some request has something to deliver or `timeout` passes; true when there is
// something. For loops outside the engine's frame (tools, tests, benchmarks).
bool WaitForActivity(std::chrono::milliseconds timeout);

// Pumps until `done()` is true or `timeout` passes; true when done. For tools and tests.
template <class Done>
bool PumpUntil(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Pump();
    if (done()) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    WaitForActivity(std::min<std::chrono::milliseconds>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - now) + std::chrono::milliseconds(1),
        std::chrono::milliseconds(20)));
  }
}

struct TransportSettings {
  // Received bytes held per request before its transfer pauses.
  size_t bufferLimit = size_t(8) << 20;
  // A PEM file of certificate authorities to trust instead of the system's store; empty for the
  // system's store. Certificates and host names are always verified.
  std::string certificateAuthorityFile;
  // Seconds allowed for connecting (0: libcurl's default of 300).
  long connectTimeoutSeconds = 30;
  // Connections open to one host at once; further requests to it wait for a free one (over
  // HTTP/2, which https uses where the server offers it, requests share one connection as
  // streams). Read when the worker starts.
  long maxConnectionsPerHost = 6;
};

// Applies to requests sent afterwards (bufferLimit: at once).
void SetTransportSettings(const TransportSettings& settings);
TransportSettings GetTransportSettings();

struct TransportStats {
  size_t runningTransfers = 0;     // sent and not yet ended on the worker
  uint64_t peakBufferedBytes = 0;  // the most bytes one request held undelivered
  uint64_t pauses = 0;             // transfers paused by backpressure
};
TransportStats GetTransportStats();
void ResetTransportStats();

}  // namespace platform::web
