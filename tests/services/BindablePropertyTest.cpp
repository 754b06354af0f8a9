#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "vestra/services/BindableProperty.h"

using namespace Vestra::Core;

namespace {

// The parse result is dereferenced unchecked, so the text must be a valid decimal.
Decimal Dec(const char* text) { return *Decimal::Parse(text); }

// One write of `written` over `initial`: whether any listener was told, and the text after.
struct WriteCase {
  // Printed with a failed expectation, since the loop checks all cases on the same two lines.
  std::string name;
  // Hides the value type, so that cases for bool, Decimal and ObjectRef can share one vector.
  std::function<std::pair<bool, std::string>()> run;
  bool told;
  // Shows which of two equal values was kept, for example "-0" when 0 is written over -0.
  std::string text_after;
};

// Builds a case without running it. Callers name T explicitly, so a literal such as 255 is tested
// as the intended type and not as int.
template <class T>
WriteCase Write(std::string name, T initial, T written, bool told, std::string text_after) {
  // The values are captured by copy because the lambda runs after Write has returned.
  auto run = [initial, written]() -> std::pair<bool, std::string> {
    BindableProperty<T> p(initial);
    bool any = false;
    // Both lists set the same flag, so a result of false means neither kind of listener was
    // called.
    p.OnChange += [&](T) { any = true; };
    p.OnChangeWithOldVal += [&](T, T) { any = true; };
    p.Value(written);
    return {any, p.ToString()};
  };
  return {std::move(name), run, told, std::move(text_after)};
}

}  // namespace

TEST(BindableProperty, EqualityTable) {
  const float nanf = std::numeric_limits<float>::quiet_NaN();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ObjectRef gold = MakeText("gold");
  // Equality here is wider than C++ ==: NaN equals NaN, decimals ignore scale, and objects compare
  // by content. A boxed int 5 still differs from a boxed int64 5. Where equal values print
  // differently, the text proves that the old one stayed: 1.00 written over 1.0 leaves "1.0".
  std::vector<WriteCase> cases = {
      Write<bool>("bool same", true, true, false, "True"),
      Write<bool>("bool other", true, false, true, "False"),
      Write<uint8_t>("byte same", 255, 255, false, "255"),
      Write<int8_t>("sbyte other", -5, -6, true, "-6"),
      Write<int16_t>("short same", -300, -300, false, "-300"),
      Write<uint16_t>("ushort other", 1, 65535, true, "65535"),
      Write<int32_t>("int other", 7, 8, true, "8"),
      Write<uint32_t>("uint same", 4000000000u, 4000000000u, false, "4000000000"),
      Write<int64_t>("long other", 0, std::numeric_limits<int64_t>::min(), true, "-9223372036854775808"),
      Write<uint64_t>("ulong other", 0, std::numeric_limits<uint64_t>::max(), true, "18446744073709551615"),
      Write<char16_t>("char same", u'A', u'A', false, "A"),
      Write<char16_t>("char other", u'A', u'\u4E2D', true, "\xE4\xB8\xAD"),
      Write<float>("float NaN over NaN", nanf, nanf, false, "NaN"),
      Write<float>("float -0 over 0 keeps 0", 0.0f, -0.0f, false, "0"),
      Write<float>("float 0 over -0 keeps -0", -0.0f, 0.0f, false, "-0"),
      Write<float>("float number over NaN", nanf, 0.1f, true, "0.1"),
      Write<float>("float NaN over number", 1.5f, nanf, true, "NaN"),
      Write<double>("double NaN over NaN", nan, nan, false, "NaN"),
      Write<double>("double -0 over 0 keeps 0", 0.0, -0.0, false, "0"),
      Write<double>("double other", 1.0, 1e15, true, "1E+15"),
      Write<Decimal>("decimal 1.00 over 1.0 keeps scale", Dec("1.0"), Dec("1.00"), false, "1.0"),
      Write<Decimal>("decimal -0.0 over 0", Dec("0"), Dec("-0.0"), false, "0"),
      Write<Decimal>("decimal other", Dec("1.0"), Dec("1.01"), true, "1.01"),
      Write<ObjectRef>("equal text, other object", gold, MakeText("gold"), false, "gold"),
      Write<ObjectRef>("same object", gold, gold, false, "gold"),
      Write<ObjectRef>("none over none", nullptr, nullptr, false, "null"),
      Write<ObjectRef>("none over text", gold, nullptr, true, "null"),
      Write<ObjectRef>("text over none", nullptr, gold, true, "gold"),
      Write<ObjectRef>("other text", gold, MakeText("silver"), true, "silver"),
      Write<ObjectRef>("boxed equal number", Box(5), Box(5), false, "5"),
      Write<ObjectRef>("boxed number of another type", Box(5), Box(int64_t(5)), true, "5"),
      Write<ObjectRef>("boxed NaN over NaN", Box(nan), Box(nan), false, "NaN"),
      Write<ObjectRef>("boxed decimal over another scale", Box(Dec("2.50")), Box(Dec("2.5")), false, "2.50"),
  };
  for (const WriteCase& c : cases) {
    auto [told, text] = c.run();
    EXPECT_EQ(told, c.told) << c.name;
    EXPECT_EQ(text, c.text_after) << c.name;
  }
}

TEST(BindableProperty, EqualWriteKeepsTheStoredObject) {
  ObjectRef first = MakeText("gold");
  BindableProperty<ObjectRef> p(first);
  p.Value(MakeText("gold"));
  // Compares addresses, because both objects read "gold" and their text could not tell which one
  // is stored.
  EXPECT_EQ(p.Value().get(), first.get());
}

TEST(BindableProperty, ListenersHearNewThenOldAndNew) {
  BindableProperty<int32_t> p(1);
  std::vector<std::string> heard;
  // Reading the property inside the listener shows that the new value is stored before anyone is
  // told.
  p.OnChange += [&](int32_t v) { heard.push_back("change " + std::to_string(v) + " reads " + std::to_string(p.Value())); };
  p.OnChangeWithOldVal += [&](int32_t o, int32_t n) { heard.push_back("old " + std::to_string(o) + " new " + std::to_string(n)); };
  p.Value(2);
  EXPECT_EQ(heard, (std::vector<std::string>{"change 2 reads 2", "old 1 new 2"}));
}

TEST(BindableProperty, NestedWriteFromAListener) {
  BindableProperty<int32_t> p(1);
  std::vector<std::string> heard;
  // This listener sits ahead of "b", so its nested write reaches "b" with 3 before the outer write
  // reaches it with 2.
  p.OnChange += [&](int32_t v) {
    heard.push_back("a " + std::to_string(v));
    // The test for 2 ends the recursion: the nested call arrives with 3 and writes nothing.
    if (v == 2) p.Value(3);
  };
  p.OnChange += [&](int32_t v) { heard.push_back("b " + std::to_string(v)); };
  p.OnChangeWithOldVal += [&](int32_t o, int32_t n) {
    heard.push_back("old " + std::to_string(o) + " new " + std::to_string(n));
  };
  p.Value(2);
  // The nested write tells both lists about 2 -> 3 first; the outer write goes on telling the
  // rest of OnChange about 2, then reports its own old value with what the nested write left.
  EXPECT_EQ(heard, (std::vector<std::string>{"a 2", "a 3", "b 3", "old 2 new 3", "b 2", "old 1 new 3"}));
  EXPECT_EQ(p.Value(), 3);
}

TEST(BindableProperty, ListenerFailureReachesTheWriter) {
  BindableProperty<int32_t> p(1);
  std::vector<std::string> heard;
  // The throwing listener comes first, so anything recorded later would mean that telling went on
  // after the failure.
  p.OnChange += [&](int32_t) { throw std::runtime_error("listener broke"); };
  p.OnChange += [&](int32_t) { heard.push_back("second"); };
  p.OnChangeWithOldVal += [&](int32_t, int32_t) { heard.push_back("with old"); };
  EXPECT_THROW(p.Value(2), std::runtime_error);
  // The value was stored before the listener threw and is not rolled back.
  EXPECT_EQ(p.Value(), 2);
  EXPECT_TRUE(heard.empty());
}

TEST(BindableProperty, ClearStoresTheDefaultSilently) {
  BindableProperty<int32_t> p(5);
  int told = 0;
  p.OnChange += [&](int32_t) { ++told; };
  p.Clear();
  EXPECT_EQ(p.Value(), 0);
  // Writing 0 over the cleared value is an equal write, so told stays 0 both for Clear and for
  // this line.
  p.Value(0);
  EXPECT_EQ(told, 0);

  BindableProperty<ObjectRef> o(MakeText("x"));
  o.Clear();
  EXPECT_EQ(o.ToString(), "null");
  BindableProperty<Decimal> d(Dec("2.50"));
  d.Clear();
  // The default decimal reads "0", so the two decimals of 2.50 do not linger as "0.00".
  EXPECT_EQ(d.ToString(), "0");
}

TEST(BindableProperty, ReadsAsItsValue) {
  BindableProperty<double> p(2.5);
  // Goes through the implicit conversion to the value type, without calling Value().
  double v = p;
  EXPECT_EQ(v, 2.5);
  BindableProperty<bool> b(true);
  EXPECT_EQ(b.ToString(), "True");
}

