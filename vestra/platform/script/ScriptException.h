// A managed failure seen from C++.
//
// Every call into managed code that fails throws ScriptException. Its what() is the failure's
// full text as the runtime writes it: the kind (full class name of the managed exception), the
// message and the managed stack trace, e.g.
//
//   System.InvalidOperationException: boom
//     at HotUpdateScripts.Program.Fail () [0x00006] in /src/Program.cs:12
//
// Inner exceptions are part of that text. Failures of the host itself that are not managed
// exceptions (a damaged image, for instance) use the same class with a kind of their own.
//
// A failure whose class is a script class with a cross-binding adaptor for its exception base
// (CrossBindingAdaptor.h) reaches C++ as that adaptor's object instead: a subclass of
// ScriptException that forwards its members to the script object.
#pragma once

#include <mono/metadata/object.h>

#include <stdexcept>
#include <string>

namespace platform::script {

class ScriptException : public std::runtime_error {
 public:
  ScriptException(std::string kind, std::string message, std::string stackTrace, std::string fullText);

  const std::string& Kind() const { return kind_; }
  const std::string& Message() const { return message_; }
  const std::string& StackTrace() const { return stackTrace_; }

  // Builds the exception from a managed exception object.
  static ScriptException FromManaged(MonoObject* exception);

  // Throws this exception as its own class (subclasses override it).
  [[noreturn]] virtual void Raise() const { throw *this; }

 private:
  std::string kind_, message_, stackTrace_;
};

namespace detail {
// Turns a managed exception returned by the runtime into a ScriptException (no-op for null).
void ThrowIfManaged(MonoObject* exception);
}  // namespace detail

}  // namespace platform::script
