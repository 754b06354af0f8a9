/*
 * Holds a JSON value either as a parsed nlohmann::json tree in value_ or as raw text in baked_.
 * Parse screens the text for blanks, NUL bytes and nesting depth before the library sees it, and
 * turns the library's exceptions into JsonParseError. Lookups hand out copies and answer a wrong
 * kind with an empty result, whereas the builders Add and AddField throw. Baked text stays opaque
 * to lookups and is parsed only when it is put into another value.
 */
#include "vestra/platform/json/JsonObject.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace platform::json {

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Null: return "NULL";
    case Kind::String: return "STRING";
    case Kind::Number: return "NUMBER";
    case Kind::Object: return "OBJECT";
    case Kind::Array: return "ARRAY";
    case Kind::Bool: return "BOOL";
    case Kind::Baked: return "BAKED";
  }
  return "NULL";
}

namespace {

// Throws when the text nests arrays and objects deeper than the limit (brackets inside strings
// do not count). For JSON text the count is exact; other text fails to parse anyway.
void CheckDepth(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      // Skips the escaped character, so that \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // At a limit of 512 the 513th open bracket throws. The count is a plain loop, so deep text
      // cannot exhaust the stack here, before the parser runs.
      if (++depth > limit)
        throw JsonParseError("JSON parse error: nested deeper than " + std::to_string(limit) +
                             " arrays and objects at position " + std::to_string(i + 1));
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closing bracket is ignored, because the unsigned depth would wrap below zero; the
      // parser rejects such text later.
      --depth;
    }
  }
}

}  // namespace

JsonObject JsonObject::Parse(std::string_view text) {
  // The parameter is unsigned char because std::isspace is undefined for negative values. Empty
  // text passes too, since all_of holds for an empty range.
  bool blank = std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
  if (blank) return JsonObject();
  // The parser underneath takes a NUL byte for the end of its input; JSON text never holds one.
  if (size_t nul = text.find('\0'); nul != std::string_view::npos)
    throw JsonParseError("JSON parse error: a NUL byte at position " + std::to_string(nul + 1));
  CheckDepth(text, MaxDepth);
  try {
    return JsonObject(nlohmann::json::parse(text.begin(), text.end()));
  } catch (const nlohmann::json::exception& e) {
    // parse_error, and out_of_range for a number beyond the range of a double.
    throw JsonParseError(std::string("JSON parse error: ") + e.what());
  }
}

JsonObject JsonObject::Baked(std::string jsonText) {
  JsonObject o;
  o.baked_ = std::move(jsonText);
  return o;
}

Kind JsonObject::kind() const {
  // This test must come first: a baked value leaves value_ null and would otherwise report
  // Kind::Null.
  if (baked_) return Kind::Baked;
  switch (value_.type()) {
    case nlohmann::json::value_t::string: return Kind::String;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return Kind::Number;
    case nlohmann::json::value_t::object: return Kind::Object;
    case nlohmann::json::value_t::array: return Kind::Array;
    case nlohmann::json::value_t::boolean: return Kind::Bool;
    default: return Kind::Null;
  }
}

std::string JsonObject::Print() const {
  if (baked_) return *baked_;
  // Invalid UTF-8 in a string is written with the replacement character rather than throwing.
  return value_.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

size_t JsonObject::Count() const {
  if (baked_) return 0;
  return value_.is_array() || value_.is_object() ? value_.size() : 0;
}

std::optional<JsonObject> JsonObject::At(size_t index) const {
  // Count() is 0 for scalars, so the index test rejects them too and only arrays and objects get
  // past it.
  if (baked_ || index >= Count()) return std::nullopt;
  if (value_.is_array()) return JsonObject(value_[index]);
  // Fields are walked in the key order of the underlying map, not in insertion order: for
  // {"b":1,"a":2} position 0 gives 2.
  auto it = value_.begin();
  std::advance(it, static_cast<std::ptrdiff_t>(index));
  return JsonObject(*it);
}

std::optional<JsonObject> JsonObject::Get(std::string_view key) const {
  if (baked_ || !value_.is_object()) return std::nullopt;
  auto it = value_.find(key);
  if (it == value_.end()) return std::nullopt;
  return JsonObject(*it);
}

bool JsonObject::Has(std::string_view key) const {
  return !baked_ && value_.is_object() && value_.find(key) != value_.end();
}

std::string JsonObject::str() const { return !baked_ && value_.is_string() ? value_.get<std::string>() : std::string(); }
double JsonObject::n() const { return !baked_ && value_.is_number() ? value_.get<double>() : 0.0; }
// A fractional number loses its fraction: 2.7 gives 2.
int64_t JsonObject::i() const { return !baked_ && value_.is_number() ? value_.get<int64_t>() : 0; }
bool JsonObject::b() const { return !baked_ && value_.is_boolean() && value_.get<bool>(); }

JsonObject& JsonObject::Add(const JsonObject& element) {
  if (baked_) throw std::logic_error("JsonObject::Add: a baked value cannot take elements");
  if (value_.is_null()) value_ = nlohmann::json::array();
  if (!value_.is_array()) throw std::logic_error(std::string("JsonObject::Add: not an array but ") + KindName(kind()));
  // Baked text becomes a real tree here, so the result can be walked. Text that is not JSON throws
  // JsonParseError before anything is appended.
  value_.push_back(element.baked_ ? Parse(*element.baked_).value_ : element.value_);
  return *this;
}

JsonObject& JsonObject::AddField(std::string key, const JsonObject& value) {
  if (baked_) throw std::logic_error("JsonObject::AddField: a baked value cannot take fields");
  if (value_.is_null()) value_ = nlohmann::json::object();
  if (!value_.is_object()) throw std::logic_error(std::string("JsonObject::AddField: not an object but ") + KindName(kind()));
  // A field that already exists under this key is replaced.
  value_[std::move(key)] = value.baked_ ? Parse(*value.baked_).value_ : value.value_;
  return *this;
}

bool JsonObject::operator==(const JsonObject& other) const {
  // With a baked side the texts are compared, so spacing counts: baked {"a": 1} differs from a
  // parsed value, which prints as {"a":1}.
  if (baked_ || other.baked_) return Print() == other.Print();
  return value_ == other.value_;
}

}  // namespace platform::json
