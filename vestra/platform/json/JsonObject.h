// JSON values as the Socket.IO client and the game code see them: one value of a kind, read from
// text, printed back, walked by position or by key.
//
//   JsonObject packet = JsonObject::Parse(R"(["chat",{"a":1}])");
//   packet.kind()                  -> Kind::Array           KindName(Kind::Array) -> "ARRAY"
//   packet.Count()                 -> 2
//   packet.At(0)->str()            -> "chat"
//   packet.At(1)->Get("a")->Print() -> "1"
//   JsonObject::Parse("").Print()  -> "null"               (empty text is the null value)
//   JsonObject::StringValue("hi \"you\"").Print() -> "\"hi \\\"you\\\"\""
//
// Kinds and their names: Null "NULL", String "STRING", Number "NUMBER", Object "OBJECT",
// Array "ARRAY", Bool "BOOL", Baked "BAKED". A baked value is text that is already JSON and
// is printed as it is (it is never produced by Parse).
//
// Parse throws JsonParseError on text that is not JSON and on text nested deeper than MaxDepth
// arrays and objects (copying and printing a value recurse over its nesting, so a hostile frame
// of a few hundred kilobytes would otherwise overflow the stack). Values are plain copyable
// values over nlohmann::json; a value is never shared between threads unless the caller copies it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::json {

enum class Kind { Null, String, Number, Object, Array, Bool, Baked };

// "NULL", "STRING", "NUMBER", "OBJECT", "ARRAY", "BOOL", "BAKED".
const char* KindName(Kind kind);

class JsonParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JsonObject {
 public:
  JsonObject() = default;  // the null value
  explicit JsonObject(nlohmann::json value) : value_(std::move(value)) {}

  // The deepest nesting of arrays and objects that Parse accepts.
  static constexpr size_t MaxDepth = 512;

  // Reads JSON text. Empty or blank text is the null value; anything else that is not one
  // complete JSON value, or is nested deeper than MaxDepth, throws JsonParseError naming the
  // position.
  static JsonObject Parse(std::string_view text);
  static JsonObject StringValue(std::string text) { return JsonObject(nlohmann::json(std::move(text))); }
  static JsonObject Baked(std::string jsonText);
  static JsonObject NewObject() { return JsonObject(nlohmann::json::object()); }
  static JsonObject NewArray() { return JsonObject(nlohmann::json::array()); }

  Kind kind() const;
  bool IsNull() const { return kind() == Kind::Null; }
  bool IsString() const { return kind() == Kind::String; }
  bool IsNumber() const { return kind() == Kind::Number; }
  bool IsObject() const { return kind() == Kind::Object; }
  bool IsArray() const { return kind() == Kind::Array; }
  bool IsBool() const { return kind() == Kind::Bool; }

  // Compact JSON text; the null value prints as "null", a baked value as its text.
  std::string Print() const;
  std::string ToString() const { return Print(); }

  // Elements of an array or fields of an object; 0 for every other kind.
  size_t Count() const;
  // The element at a position of an array (or the value of the i-th field of an object);
  // nullopt when out of range or not a container.
  std::optional<JsonObject> At(size_t index) const;
  // The value of a field of an object; nullopt when absent or not an object.
  std::optional<JsonObject> Get(std::string_view key) const;
  bool Has(std::string_view key) const;

  // The string value ("" for other kinds), the number (0 for other kinds), the truth value.
  std::string str() const;
  double n() const;
  int64_t i() const;
  bool b() const;

  // Building values: appending to an array, setting a field of an object. A null value turns
  // into an array or an object on first use.
  JsonObject& Add(const JsonObject& element);
  JsonObject& AddField(std::string key, const JsonObject& value);

  const nlohmann::json& value() const { return value_; }
  bool operator==(const JsonObject& other) const;

 private:
  nlohmann::json value_;
  std::optional<std::string> baked_;
};

}  // namespace platform::json
