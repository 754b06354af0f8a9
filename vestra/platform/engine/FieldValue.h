// A value in transit between engine objects and text or scripts: field values of the type
// registry, arguments of named messages. Integers travel as int64, floating point as double,
// references as the object (nullptr for none); monostate is "no value".
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace platform::engine {

class Object;

using FieldValue = std::variant<std::monostate, bool, int64_t, double, std::string, Object*>;

}  // namespace platform::engine
