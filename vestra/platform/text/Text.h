// Small text helpers shared across the platform layer (and the framework): ASCII case-insensitive
// comparison and the quoted form of a name in messages.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

// Compares ASCII letters without regard to case; other bytes must match exactly.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EqualsNoCase(std::string_view a, std::string_view b);

// 'name', the form names take in error messages.
std::string Quoted(std::string_view name);

}  // namespace platform::text
