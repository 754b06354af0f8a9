// The error raised by encoding and decoding packets and by parsing received events.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace Vestra::Net {

class SocketIOException : public std::runtime_error {
 public:
  SocketIOException() : std::runtime_error("Socket.IO error") {}
  explicit SocketIOException(const std::string& message) : std::runtime_error(message) {}
  // `inner` is the failure that caused this one (std::current_exception() inside a catch).
  SocketIOException(const std::string& message, std::exception_ptr inner)
      : std::runtime_error(message), inner_(std::move(inner)) {}

  std::exception_ptr InnerException() const { return inner_; }

 private:
  std::exception_ptr inner_;
};

}  // namespace Vestra::Net
