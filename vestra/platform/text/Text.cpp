/*
 * Compares text ignoring ASCII case, with equality built on the prefix test, and quotes names.
 */
#include "vestra/platform/text/Text.h"

namespace platform::text {

namespace {
// Bytes outside A to Z pass unchanged, whatever the locale.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
}  // namespace

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // Keeps text[i] below in range; an empty prefix matches any text.
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  return true;
}

// With equal sizes, the prefix is the whole text.
bool EqualsNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

std::string Quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

}  // namespace platform::text
