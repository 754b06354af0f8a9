/*
 * Builds text for exceptions and single UTF-16 units; a captured exception is rethrown to reach
 * its object, then described by the overload taking a reference.
 */
#include "vestra/services/TextOf.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace Vestra::Core {

std::string TextOfException(const std::exception& failure) {
  const char* mangled = typeid(failure).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                  std::free);
  std::string text = status == 0 && readable ? readable.get() : mangled;
  text += ": ";
  text += failure.what();
  return text;
}

std::string TextOfException(const std::exception_ptr& failure) {
  try {
    // Needs a non-null pointer, since rethrowing an empty one is undefined; TextOf checks first.
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return TextOfException(e);
  } catch (...) {
    return "unknown failure";
  }
}

std::string TextOfChar16(char16_t unit) {
  char32_t c = (unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFD : unit;
  std::string out;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    // 0x20AC gives E2 82 AC; three bytes are enough, since one unit never exceeds 0xFFFF.
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace Vestra::Core
