// How a binding file lists its internal calls (private to bindings/). Each file has one
// function, declared in internal/Files.h and called by Bindings.cpp:
//
//   void BindLog(Binder& bind) {
//     bind("Vestra.Core.Log::PrintText", &PrintText)
//         .Serves({10, "framework log", "Vestra.Core.Log", "Print", 0, {"System.Object"}});
//   }
#pragma once

#include <utility>
#include <vector>

#include "vestra/bindings/Bindings.h"

namespace Vestra::Bindings::internal {

class Binder {
 public:
  Binder(const char* file, std::vector<InternalCall>& calls, std::vector<void (*)()>& steps)
      : file_(file), calls_(calls), steps_(steps) {}

  // The call just bound, to name the redirection forms it serves.
  class Bound {
   public:
    Bound(std::vector<InternalCall>& calls, size_t index) : calls_(calls), index_(index) {}
    Bound& Serves(Helper::Redirection form) {
      calls_[index_].serves.push_back(std::move(form));
      return *this;
    }

   private:
    std::vector<InternalCall>& calls_;
    size_t index_;
  };

  template <class F>
  Bound operator()(const char* name, F* function) {
    calls_.push_back(InternalCall{name, reinterpret_cast<const void*>(function), file_, {}});
    return Bound(calls_, calls_.size() - 1);
  }

  // A start-up step of the file's managed classes, run once by Register (after the bindings).
  void AtStart(void (*step)()) { steps_.push_back(step); }

 private:
  const char* file_;
  std::vector<InternalCall>& calls_;
  std::vector<void (*)()>& steps_;
};

}  // namespace Vestra::Bindings::internal
