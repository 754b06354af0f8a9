// Tools.ConvertSimpleType, the scripts' conversion on the runtime's type converters: what
// converts, the two error lines, and the default it falls back to.
#include "tests/binding/BindingFixture.h"

using namespace binding_test;

namespace {

// Calls the managed ConvertSimpleType as a script would and compares the returned object's
// description and the error lines with a table. A failed conversion is expected to return the
// target's default and write one or two lines, not to throw. A second test checks that a value
// which already fits comes back as the same object.
class Convert : public BindingTest {
 protected:
  MonoObject* Call(MonoObject* value, const std::string& typeName) {
    auto type = domain->FindType(typeName);
    EXPECT_TRUE(type) << typeName;
    MonoObject* args[] = {value, type->TypeObject()};
    return domain->Invoke("Vestra.Core.Tools", "ConvertSimpleType", nullptr, args);
  }
  MonoObject* String(const char* text) { return reinterpret_cast<MonoObject*>(domain->NewString(text)); }
};

}  // namespace

TEST_F(Convert, ConversionsTheirFailureLinesAndDefaults) {
  struct Case {
    const char* name;
    // A function instead of a value, so the managed object is made when its row runs.
    std::function<MonoObject*()> value;
    const char* type;
    const char* result;
    Strings errors;  // each line up to its end, or (ending in "\n") up to the failure's message
  };
  // The 3.5 row tells rounding from truncation, which would give 3. Where no converter knows the
  // pair, two lines are expected: one for the missing conversion and one for the failure that
  // follows.
  const Case cases[] = {
      {"text to a number", [&] { return String("42"); }, "System.Int32", "Int32:42", {}},
      {"text to a truth value", [&] { return String("True"); }, "System.Boolean", "Boolean:True", {}},
      {"text to an enumeration", [&] { return String("Friday"); }, "System.DayOfWeek", "DayOfWeek:Friday", {}},
      {"a number to text", [&] { return domain->Box(std::int32_t(5)); }, "System.String", "String:5", {}},
      {"nothing", [&] { return nullptr; }, "System.Int32", "null", {}},
      {"empty text: the default at once", [&] { return String(""); }, "System.Int32", "Int32:0", {}},
      {"empty text to a class", [&] { return String(""); }, "HotUpdateScripts.NoConverter", "null", {}},
      {"text that is no number", [&] { return String("abc"); }, "System.Int32", "Int32:0", {"类型转换出错：'abc' ==> Int32\n"}},
      {"a number of another type, rounded by the runtime's converter", [&] { return domain->Box(3.5); }, "System.Int32",
       "Int32:4", {}},
      {"neither converter knows the pair", [&] { return domain->Box(std::int32_t(5)); }, "System.Guid",
       "Guid:00000000-0000-0000-0000-000000000000", {"无法转换成类型：'5' ==> Guid", "类型转换出错：'5' ==> Guid\n"}},
      {"a structure without a converter: every field default", [&] { return String("x"); }, "HotUpdateScripts.Point",
       "Point:HotUpdateScripts.Point", {"无法转换成类型：'x' ==> Point", "类型转换出错：'x' ==> Point\n"}},
      {"a class without a converter", [&] { return String("x"); }, "HotUpdateScripts.NoConverter", "null",
       {"无法转换成类型：'x' ==> NoConverter", "类型转换出错：'x' ==> NoConverter\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleCapture console;
    EXPECT_EQ(Describe(Call(c.value(), c.type)), c.result);
    Strings errors = Errors(console);
    // Has to stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(errors.size(), c.errors.size());
    for (size_t i = 0; i < errors.size(); ++i) {
      std::string expected = kError + c.errors[i];
      if (expected.back() == '\n') {
        // The text after the line break comes from the runtime, so only the part before it is
        // compared, and the next check asks that something follows.
        EXPECT_EQ(errors[i].substr(0, expected.size()), expected);
        EXPECT_GT(errors[i].size(), expected.size()) << "the failure's message follows";
      } else {
        EXPECT_EQ(errors[i], expected);
      }
    }
  }
}

// Compares object references, not texts, so an equal copy would fail. Object is a base of String,
// which shows that any assignable type counts, not just the exact one.
TEST_F(Convert, AValueOfTheTypeAlreadyIsReturnedAsItIs) {
  MonoObject* text = String("same");
  EXPECT_EQ(Call(text, "System.Object"), text);
  EXPECT_EQ(Call(text, "System.String"), text);
}
