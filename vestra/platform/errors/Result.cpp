/*
 * Turns a misused failure into an exception whose message carries the error text, if any.
 */
#include "vestra/platform/errors/Result.h"

namespace platform::errors::detail {

void ThrowBadAccess(std::string_view error) {
  std::string what = "value() of a failed result";
  if (!error.empty()) what += ": " + std::string(error);
  throw BadResultAccess(what);
}

}  // namespace platform::errors::detail
