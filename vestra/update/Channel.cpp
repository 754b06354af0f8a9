/*
 * Checks a channel name and words the first reason to refuse it, testing the length, then the
 * first character, then the rest from left to right.
 */
#include "vestra/update/Channel.h"

#include <fmt/format.h>

namespace Tessel {

std::string Channel::Problem(std::string_view name) {
  if (name.empty()) return {};
  if (name.size() > kMaxLength)
    return fmt::format("it has {} characters (at most {})", name.size(), kMaxLength);
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  if (!plain(name.front())) return "it does not start with a letter or a digit";
  for (char c : name) {
    if (plain(c) || c == '-' || c == '_') continue;
    // Goes through unsigned char because, where char is signed, byte 0xc3 would widen to
    // 0xffffffc3 and be printed so.
    const unsigned byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\') return fmt::format("it holds '{}' (a channel is one folder name)", c);
    if (byte < 0x20 || byte >= 0x7f) return fmt::format("it holds the byte 0x{:02x}", byte);
    return fmt::format("it holds '{}' (letters, digits, '-' and '_' only)", c);
  }
  return {};
}

}  // namespace Tessel
