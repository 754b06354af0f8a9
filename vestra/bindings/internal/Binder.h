// How a binding file lists its internal calls (private to bindings/). Each file has one
// function, declared in internal/Files.h and called by Bindings.cpp:
//
//   void BindLog(Binder& bind) {
//     bind("Vestra.Core.Log::PrintText", &PrintText);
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

  template <class F>
  void operator()(const char* name, F* function) {
    calls_.push_back(InternalCall{name, reinterpret_cast<const void*>(function), file_});
  }

  // A start-up step of the file's managed classes, run once by Register (after the bindings).
  void AtStart(void (*step)()) { steps_.push_back(step); }

 private:
  const char* file_;
  std::vector<InternalCall>& calls_;
  std::vector<void (*)()>& steps_;
};

}  // namespace Vestra::Bindings::internal
