// platform/json: the input is JSON text, as the Socket.IO payloads and the game's scripts give it.
//
// Parse must give a value or throw JsonParseError, for every input. A value prints as JSON that
// parses again to the same value, and every element and field can be walked.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "vestra/platform/json/JsonObject.h"

namespace {

using platform::json::JsonObject;

void Walk(const JsonObject& value, int depth) {
  (void)value.str();
  (void)value.n();
  (void)value.b();
  if (depth > 64) return;  // the walk is ours; deep values are the parser's test
  for (size_t i = 0; i < value.Count(); ++i) {
    auto element = value.At(i);
    VESTRA_FUZZ_CHECK(element.has_value(), "an element within Count() is missing");
    Walk(*element, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vestra::fuzz::Quiet();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  JsonObject value;
  try {
    value = JsonObject::Parse(text);
  } catch (const platform::json::JsonParseError&) {
    return 0;
  }
  Walk(value, 0);
  const std::string printed = value.Print();
  JsonObject again;
  try {
    again = JsonObject::Parse(printed);
  } catch (const platform::json::JsonParseError&) {
    VESTRA_FUZZ_CHECK(false, "a printed value does not parse");
  }
  VESTRA_FUZZ_CHECK(again.Print() == printed, "a printed value parses as another value");
  return 0;
}
