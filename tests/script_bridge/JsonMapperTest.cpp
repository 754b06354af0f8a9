// The scripts' JSON mapper with the framework's pairs, the observables' rules as scripts see
// them, and the protected values: masking, the text forms, tampering found by the script and
// by the native binder. Under the JIT and the interpreter.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/script_bridge/DelegatesFixture.h"
#include "vestra/script_bridge/ProtectedIntBinder.h"

using Vestra::Helper::ProtectedIntBinder;

namespace {
// Calls script methods that pack their results into one string and compares it with an exact text,
// so order and formatting count as much as the values. The last test also works below the scripts:
// it copies the bytes of a boxed protected value into ProtectedIntBinder::Layout, alters them and
// writes them back, then checks that the script and the native binder both refuse the value.
class JsonMapper : public delegates_test::BridgeTest {};
}  // namespace

TEST_F(JsonMapper, AFloatIsWrittenAsItsTextInQuotesAndReadBack) {
  EXPECT_EQ(CallText("Json", "FloatOut"), R"({"speed":"1.5"})");
  EXPECT_EQ(CallText("Json", "FloatBack", {Str(R"({"speed":"1.5"})")}), "1.5");
  EXPECT_EQ(CallText("Json", "FloatBack", {Str(R"({"speed":2.5})")}), "2.5") << "a JSON number is read by the mapper's own rule";
}

TEST_F(JsonMapper, AnObservableTruthValueReadsTrueAnyCaseAndRefusesYes) {
  EXPECT_EQ(CallText("Json", "FlagFrom", {Str("true")}), "True");
  EXPECT_EQ(CallText("Json", "FlagFrom", {Str("FALSE")}), "False");
  // rfind from position 0 can match only at the start, so a result of 0 means the text begins with
  // "failed: ". The rest of the message is left open.
  EXPECT_EQ(CallText("Json", "FlagFrom", {Str("yes")}).rfind("failed: ", 0), 0u);
}

TEST_F(JsonMapper, EveryPairWritesTheTextFormAndReadsItBack) {
  // The order is compared too: the plain float, then fourteen observables, then fourteen protected
  // types. Adding, dropping or moving a pair changes this string.
  EXPECT_EQ(CallText("Json", "Types"),
            "System.Single,"
            "Vestra.Core.BindableProperty`1[[System.Object, mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]],"
            "Vestra.Core.BindableProperty`1[[System.Byte, mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]],"
            "Vestra.Core.BindableProperty`1[[System.SByte, mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]],"
            "Vestra.Core.BindableProperty`1[[System.Int32, mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]],"
            "Vestra.Core.BindableProperty`1[[System.UInt32, mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]],"
            "Vestra.Core.BindableProperty`1[[System.Boolean, mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]],"
            "Vestra.Core.BindableProperty`1[[System.Int16, mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]],"
            "Vestra.Core.BindableProperty`1[[System.UInt16, mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]],"
            "Vestra.Core.BindableProperty`1[[System.Int64, mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]],"
            "Vestra.Core.BindableProperty`1[[System.UInt64, mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]],"
            "Vestra.Core.BindableProperty`1[[System.Char, mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]],"
            "Vestra.Core.BindableProperty`1[[System.Double, mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]],"
            "Vestra.Core.BindableProperty`1[[System.Single, mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]],"
            "Vestra.Core.BindableProperty`1[[System.Decimal, mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]],"
            "Vestra.Core.ProtectedInt,Vestra.Core.ProtectedBool,Vestra.Core.ProtectedByte,Vestra.Core.ProtectedLong,"
            "Vestra.Core.ProtectedSByte,Vestra.Core.ProtectedShort,Vestra.Core.ProtectedUInt,Vestra.Core.ProtectedULong,"
            "Vestra.Core.ProtectedUShort,Vestra.Core.ProtectedChar,Vestra.Core.ProtectedString,Vestra.Core.ProtectedFloat,"
            "Vestra.Core.ProtectedDecimal,Vestra.Core.ProtectedDouble");
  std::string out = CallText("Json", "EverythingOut");
  // One field per pair, in the order of the type list: f, then o to de, then pi to pd. Several
  // values fit only their own type: 4000000000 is above the Int32 maximum of 2147483647, and
  // 18000000000000000000 is above the Int64 maximum, so a pair reading through the wrong type
  // would show. The decimals 1.50 and 2.500 must keep their trailing zeros.
  EXPECT_EQ(out,
            R"({"f":"1.5","o":"text","by":"200","sb":"-5","i":"-7","ui":"4000000000","b":"True","sh":"-300","us":"60000",)"
            R"("l":"-9000000000","ul":"18000000000000000000","c":"中","d":"0.1","fl":"2.25","de":"1.50","pi":"5","pb":"True",)"
            R"("pby":"7","pl":"1099511627776","psb":"-8","psh":"-9","pui":"10","pul":"11","pus":"12","pc":"x",)"
            R"("ps":"pass \"word\"","pf":"0.1","pde":"2.500","pd":"1E-07"})");
  // The text just written is read and written again, so a value lost or changed on the way in
  // shows up as a difference in the text.
  EXPECT_EQ(CallText("Json", "EverythingBack", {Str(out)}), out);
}

TEST_F(JsonMapper, ObservablesFollowTheirEqualityAndTextRules) {
  EXPECT_EQ(CallText("Observables", "Rules"), "o null|n 6 read 6|n 5->6 / 0 1.0 True null 1E+15 0.1");
}

TEST_F(JsonMapper, ProtectedValuesHaveTextFormsAndCatchTampering) {
  EXPECT_EQ(CallText("Protected", "Texts"), "-42 True 1E+15 é 1.50 null 0");
  Call("Protected", "Watch");
  MonoObject* gold = Call("Protected", "Gold", {domain->Box(std::int32_t(5))});
  EXPECT_EQ(CallText("Protected", "Read", {gold}), "5");
  ProtectedIntBinder::Layout layout;
  // Unboxing gives a pointer to the value's bytes inside the boxed object. Copying them this way
  // needs Layout to have the same size and field order as the script's struct.
  std::memcpy(&layout, mono_object_unbox(gold), sizeof layout);
  EXPECT_NE(layout.masked, 5u) << "not kept in clear";

  // A memory editor writes 999 over the masked value.
  layout.masked = layout.key ^ 999u;
  // Unmasking now gives key ^ 999 ^ key = 999, while the check still belongs to 5. The bytes go
  // back into the same boxed object, so both reads below see the altered value.
  std::memcpy(mono_object_unbox(gold), &layout, sizeof layout);
  // The script method returns the failure's message as its result. An exception leaving the script
  // would have made CallText throw instead.
  EXPECT_EQ(CallText("Protected", "Read", {gold}),
            "The ProtectedInt was changed outside the program: its check does not match its value");
  // Told is a static field, hence the null instance. It holds the name of the protected type that
  // was found altered.
  EXPECT_EQ(platform::script::ToUtf8(reinterpret_cast<MonoString*>(
                domain->FindType("HotUpdateScripts.Protected")->Field("Told")->GetValue(nullptr))),
            "ProtectedInt");
  const auto& binder = *ProtectedIntBinder::Instance();
  // The binder reads the same bytes without running a script and reports the mismatch with its own
  // native exception type.
  EXPECT_THROW(binder.Read(*domain, gold), Vestra::Helper::TamperedValue);

  // The binder reading back its own value would succeed even if its layout differed from the
  // script's. The script's read is what shows that both sides agree.
  MonoObject* made = binder.Box(*domain, 120);
  EXPECT_EQ(binder.Read(*domain, made), 120);
  EXPECT_EQ(CallText("Protected", "Read", {made}), "120") << "the script reads what the binder wrote";
}
