/*
 * Settles the outcome of an asynchronous send from the flags its completion callback sets and from
 * the connection flag.
 */
#include "vestra/net/SendTask.h"

#include <chrono>
#include <thread>

namespace Vestra::Net {

bool SendTask::IsDone() const {
  if (state_->outcome.load() >= 0) return true;
  int outcome;
  if (state_->done.load()) outcome = state_->result.load() ? 1 : 0;
  else if (!connected_->load()) outcome = 0;
  else return false;
  // The exchange succeeds just for the first caller, so a late report cannot change an answer
  // already given.
  int open = -1;
  state_->outcome.compare_exchange_strong(open, outcome);
  return true;
}

bool SendTask::Wait() const {
  while (!IsDone()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return Result();
}

}  // namespace Vestra::Net
