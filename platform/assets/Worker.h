// The assets layer's worker threads: file reads, checks and decompression of asynchronous loads.
// Results go back through the operation's own shared state; the main thread takes them.
#pragma once

#include <functional>

namespace platform::assets {

// Runs `job` on a worker thread (two threads, started on first use, joined at exit).
void RunOnWorker(std::function<void()> job);

}  // namespace platform::assets
