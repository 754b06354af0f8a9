// The assets layer's worker threads: file reads, checks and decompression of asynchronous loads.
// Two workers of the tree's one pool (platform/threads), started on first use, joined at exit.
// Jobs hand their results back through the operation's own shared state, failures included;
// the main thread takes them.
#pragma once

#include "vestra/platform/threads/ThreadPool.h"

namespace platform::assets {

inline platform::threads::ThreadPool& Workers() {
  static platform::threads::ThreadPool pool({.name = "assets", .minWorkers = 2, .maxWorkers = 2});
  return pool;
}

}  // namespace platform::assets
