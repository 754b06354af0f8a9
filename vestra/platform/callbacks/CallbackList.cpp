/*
 * Keeps the failure hook in one atomic pointer that SetFailureReport swaps and ReportFailure loads
 * and calls.
 */
#include "vestra/platform/callbacks/CallbackList.h"

#include <cstdio>
#include <string>

namespace platform::callbacks {
namespace {

void ToStandardError(std::string_view what) {
  std::string line = "a callback threw (the others of its list still ran): " + std::string(what) + "\n";
  std::fputs(line.c_str(), stderr);
}

std::atomic<FailureReport>& Installed() {
  static std::atomic<FailureReport> report{&ToStandardError};
  return report;
}

}  // namespace

FailureReport SetFailureReport(FailureReport report) {
  // Null becomes the default, so the pointer is never null and ReportFailure calls it unchecked.
  return Installed().exchange(report ? report : &ToStandardError);
}

void ReportFailure(std::string_view what) { Installed().load()(what); }

}  // namespace platform::callbacks
