#include "platform/io/Stream.h"

#include <cxxabi.h>

#include <typeinfo>

#include "platform/io/Errors.h"

namespace platform::io {

Stream::~Stream() = default;

int Stream::ReadByte() {
  uint8_t byte = 0;
  return Read(std::span<uint8_t>(&byte, 1), 0, 1) == 1 ? byte : -1;
}

std::string FailureText(const std::exception& failure) {
  if (auto* own = dynamic_cast<const Exception*>(&failure))
    return std::string(own->Kind()) + ": " + failure.what();
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(failure).name(), nullptr, nullptr, &status);
  std::string kind = status == 0 && name ? name : "exception";
  std::free(name);
  return kind + ": " + failure.what();
}

}  // namespace platform::io
