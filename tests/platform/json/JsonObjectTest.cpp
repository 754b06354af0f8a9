/*
 * Exercises the JSON value type from text to value and back: parsing, kinds, lookups, building and
 * printing. Printing is compact and puts object keys in order, so the expected texts can be
 * compared exactly. Bad text is refused with JsonParseError, while a lookup that finds nothing
 * gives an empty result instead of throwing. Nesting has its own limit, tested at the boundary and
 * far beyond it.
 */
#include <gtest/gtest.h>

#include "vestra/platform/json/JsonObject.h"

using platform::json::JsonObject;
using platform::json::JsonParseError;
using platform::json::Kind;
using platform::json::KindName;

TEST(JsonObject, ParseKindAndPrintRoundTrip) {
  // Empty or blank text counts as null here, not as an error. The count is the number of elements
  // or fields, and stays 0 for scalars, strings included.
  struct Case {
    const char* text;
    Kind kind;
    const char* printed;
    size_t count;
  } cases[] = {
      {"", Kind::Null, "null", 0},
      {"  \n", Kind::Null, "null", 0},
      {"null", Kind::Null, "null", 0},
      {"\"a\\\"b\"", Kind::String, "\"a\\\"b\"", 0},
      {"12", Kind::Number, "12", 0},
      {"-1.5", Kind::Number, "-1.5", 0},
      {"true", Kind::Bool, "true", 0},
      {"[1, \"x\", {}]", Kind::Array, "[1,\"x\",{}]", 3},
      {"{ \"b\": 1, \"a\": [2] }", Kind::Object, "{\"a\":[2],\"b\":1}", 2},
      {"\"\xe4\xbd\xa0\xe5\xa5\xbd\"", Kind::String, "\"\xe4\xbd\xa0\xe5\xa5\xbd\"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    JsonObject value = JsonObject::Parse(c.text);
    EXPECT_EQ(value.kind(), c.kind);
    EXPECT_EQ(value.Print(), c.printed);
    EXPECT_EQ(value.Count(), c.count);
  }
}

TEST(JsonObject, KindNames) {
  EXPECT_STREQ(KindName(Kind::Null), "NULL");
  EXPECT_STREQ(KindName(Kind::String), "STRING");
  EXPECT_STREQ(KindName(Kind::Number), "NUMBER");
  EXPECT_STREQ(KindName(Kind::Object), "OBJECT");
  EXPECT_STREQ(KindName(Kind::Array), "ARRAY");
  EXPECT_STREQ(KindName(Kind::Bool), "BOOL");
  EXPECT_STREQ(KindName(Kind::Baked), "BAKED");
}

TEST(JsonObject, InvalidTextThrows) {
  using namespace std::string_literals;
  // Also a number beyond the range of a double, and text after a NUL byte (which the parser
  // underneath takes for the end of the input).
  for (const std::string& text : {"[\"a\",\"b\"c\"]"s, "{"s, "nul"s, "[1] 2"s, "'x'"s, "1e400"s, "[-1e400]"s,
                                  "{\"a\":1e999}"s, "[1]\0garbage"s, "\0"s, "\"a\0b\""s}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(JsonObject::Parse(text), JsonParseError);
  }
}

// Copying and printing a value recurse over its nesting, so text nested deeper than the limit
// is refused before a value exists; at the limit everything works.
TEST(JsonObject, NestingDeeperThanTheLimitIsRefused) {
  const size_t limit = JsonObject::MaxDepth;
  // Wraps a 0 in the given number of levels: depth 2 gives [[0]] or {"k":{"k":0}}.
  auto nested = [](size_t depth, char open, char close) {
    std::string s;
    for (size_t i = 0; i < depth; ++i) s += open == '{' ? std::string("{\"k\":") : std::string(1, open);
    s += "0";
    for (size_t i = 0; i < depth; ++i) s += close;
    return s;
  };
  for (char open : {'[', '{'}) {
    char close = open == '[' ? ']' : '}';
    SCOPED_TRACE(open);
    JsonObject deepest = JsonObject::Parse(nested(limit, open, close));
    // At(0) works for both shapes, giving the first element of an array or the first field's value
    // of an object. Copying, printing, parsing and comparing then each walk a value nearly as deep
    // as the limit.
    JsonObject copy = *deepest.At(0);
    EXPECT_EQ(JsonObject::Parse(copy.Print()), copy);
    try {
      // One level more has to fail, and the message has to state the limit, so the refusal can be
      // told from an ordinary syntax error.
      JsonObject::Parse(nested(limit + 1, open, close));
      ADD_FAILURE() << "parsed";
    } catch (const JsonParseError& e) {
      EXPECT_NE(std::string(e.what()).find("nested deeper than " + std::to_string(limit)), std::string::npos)
          << e.what();
    }
  }
  // 200,000 levels (about 400 KB) are refused at once; brackets inside strings do not count.
  EXPECT_THROW(JsonObject::Parse("[\"a\"," + std::string(200000, '[') + std::string(200000, ']') + "]"),
               JsonParseError);
  // The escaped quote in the middle does not end the string. A depth check that took it for the
  // end would count the 200,000 braces after it and refuse valid text.
  std::string text = "[\"" + std::string(200000, '[') + "\\\"" + std::string(200000, '{') + "\"]";
  EXPECT_EQ(JsonObject::Parse(text).Count(), 1u);
}

TEST(JsonObject, ByPositionAndByKey) {
  JsonObject value = JsonObject::Parse(R"(["news", {"sid": "abc", "n": 3, "ok": true}])");
  ASSERT_TRUE(value.At(0));
  EXPECT_EQ(value.At(0)->str(), "news");
  // Two elements, so position 2 is just past the end and yields nothing.
  EXPECT_FALSE(value.At(2));
  auto data = value.At(1);
  ASSERT_TRUE(data && data->IsObject());
  EXPECT_EQ(data->Get("sid")->str(), "abc");
  EXPECT_EQ(data->Get("n")->i(), 3);
  EXPECT_TRUE(data->Get("ok")->b());
  EXPECT_FALSE(data->Get("missing"));
  EXPECT_FALSE(value.Get("sid"));  // not an object
  EXPECT_EQ(data->At(0)->Print(), "3");  // fields in key order: n, ok, sid
  // Asking a number for its string gives an empty one and does not throw, so the kind must be
  // checked where the difference matters.
  EXPECT_EQ(JsonObject::Parse("5").str(), "");
}

TEST(JsonObject, StringValueEscapesAndBakedPrintsAsIs) {
  JsonObject s = JsonObject::StringValue("say \"hi\"\n\\");
  EXPECT_EQ(s.kind(), Kind::String);
  EXPECT_EQ(s.Print(), R"("say \"hi\"\n\\")");
  EXPECT_EQ(JsonObject::Parse(s.Print()).str(), "say \"hi\"\n\\");

  // Baked text is printed as it was given and not looked into, hence the count of 0 despite its
  // one field.
  JsonObject baked = JsonObject::Baked(R"({"pre":"made"})");
  EXPECT_EQ(baked.kind(), Kind::Baked);
  EXPECT_EQ(baked.Print(), R"({"pre":"made"})");
  EXPECT_EQ(baked.Count(), 0u);

  // A new value starts as null and takes its shape from the first call: AddField makes it an
  // object, Add an array. Both return something to chain on.
  JsonObject built;
  built.AddField("x", JsonObject::Parse("1")).AddField("b", baked);
  EXPECT_EQ(built.Print(), R"({"b":{"pre":"made"},"x":1})");
  JsonObject list;
  list.Add(JsonObject::StringValue("a")).Add(JsonObject());
  EXPECT_EQ(list.Print(), R"(["a",null])");
}
