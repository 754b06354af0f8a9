// The failure kinds of the byte and file layer. Every one carries a plain message; what() is
// the message, with the parameter name for argument errors ("count < 0 (parameter 'count')").
//
//   ArgumentException      a caller passed a bad value; ParamName() says which one
//   IOException            a file or stream could not be read or written; the message names the
//                          file and the byte offset where that is known
//   EndOfStreamException   an IOException: the data ended before a value was complete
//   NotSupportedException  the operation does not exist for this object
//   UnauthorizedAccessException  the object refuses to hand out what was asked for
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::io {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message), message_(message) {}
  const std::string& Message() const noexcept { return message_; }

 protected:
  Exception(const std::string& what, const std::string& message) : std::runtime_error(what), message_(message) {}

 private:
  std::string message_;
};

class ArgumentException : public Exception {
 public:
  explicit ArgumentException(const std::string& message, const std::string& paramName = {})
      : Exception(paramName.empty() ? message : message + " (parameter '" + paramName + "')", message),
        param_name_(paramName) {}
  const std::string& ParamName() const noexcept { return param_name_; }

 private:
  std::string param_name_;
};

class IOException : public Exception {
 public:
  using Exception::Exception;
  IOException(const std::string& message, int systemError) : Exception(message), system_error_(systemError) {}
  // The operating system's error number behind the failure (ENOSPC, ...); 0 when there is none.
  int SystemError() const noexcept { return system_error_; }

 private:
  int system_error_ = 0;
};

class EndOfStreamException : public IOException {
 public:
  using IOException::IOException;
};

class NotSupportedException : public Exception {
 public:
  using Exception::Exception;
};

class UnauthorizedAccessException : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace platform::io
