// Decimal text to integers: an optional sign, digits, surrounding white space allowed; 0 when
// the text is not such a number or does not fit the type.
#pragma once

#include <cstdint>
#include <string_view>

namespace Tessel {

class StringExtension {
 public:
  static int32_t IntValue(std::string_view s);
  static uint32_t UIntValue(std::string_view s);
  static int64_t Int64Value(std::string_view s);
};

}  // namespace Tessel
