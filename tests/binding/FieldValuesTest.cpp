// Field values through the real runtime: every kind's conversion and its failure lines, the
// member lookup order, the in-place rewrites that stay in the declaration, resources by path.
#include "tests/binding/BindingFixture.h"

using namespace binding_test;
using platform::engine::Engine;

namespace {

// The scene every case binds in: "Hall" declares one Receiver with the case's field value; the
// other objects are what values name.
std::string Scene(const std::string& field) {
  // The field text is spliced in unescaped, so it must be one complete JSON record; it becomes the
  // only element of Receiver's fields. The scene has five top-level objects, which Run counts,
  // while Middle and Hidden are children. Hidden is inactive so that cases can name an object that
  // is not visible, and Panel carries two Marker entries before a SpecialMarker so that the order
  // of a component search shows in the id found.
  return std::string(R"([{"name": "Hall", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [
      {"className": "Receiver", "fields": [)") +
         field + R"(]}]}}]},
    {"id": 10, "name": "Target"},
    {"name": "Outer", "children": [{"name": "Middle", "children": [{"id": 11, "name": "Hidden", "active": false}]}]},
    {"name": "Lamp", "components": [{"type": "Tests.Lamp"}]},
    {"name": "Panel", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [
       {"className": "Marker", "fields": [{"fieldName": "id", "value": "1"}]},
       {"className": "Marker", "fields": [{"fieldName": "id", "value": "2"}]},
       {"className": "SpecialMarker", "fields": [{"fieldName": "id", "value": "3"}]}]}}]}])";
}

// Rows are filled by position, so a new member has to go at the end or every table below shifts.
struct Case {
  const char* name;
  const char* field;     // the ClassField record
  const char* member;    // the Receiver member to read afterwards
  // In the form Show gives, type and value such as "Int32:12", or "null". For a case that binds
  // nothing this is the member's initial value.
  const char* shown;     // what it holds then
  const char* error;     // the one error line after the prefix ("" for none); a value-step line is
                         // matched up to its stack trace
  const char* trace;     // a part of that stack trace ("" when it must be empty)
  // With nullptr Run makes no comparison at all. An empty string is a real expectation, and
  // "(absent)" stands for a declaration that has no value text.
  const char* stored;    // the declaration's value text afterwards (nullptr: unchanged)
};

// Table-driven: a test lists Case rows and Run binds a fresh scene for each one. Cases that need
// several fields in one declaration, or looser checks on the console, bind for themselves.
class FieldValues : public BindingTest {
 protected:
  // Binds the scene for one case, then checks the member, the error lines and the declaration's
  // text in turn. A failing ASSERT leaves only this call, so the remaining rows of the table still
  // run.
  void Run(const Case& c) {
    SCOPED_TRACE(c.name);
    // Engine objects and binding state from the previous row are cleared before the capture starts
    // and the new scene is built, so names like "Target" resolve within this scene alone.
    Engine::Reset();
    ClassBindMgr::ResetState();
    ConsoleCapture console;
    auto roots = Bind(Scene(c.field));
    // Hall, Target, Outer, Lamp and Panel. Hall comes first in the JSON, which is why roots[0] is
    // the object whose declaration is examined.
    ASSERT_EQ(roots.size(), 5u);
    auto decls = Declarations(roots[0]);
    ASSERT_EQ(decls.size(), 1u);
    // Read whether or not the binding produced a value, because a script object is expected even
    // after a failure, with the member left as it was.
    EXPECT_EQ(Show(decls[0]->ScriptObject(), c.member), c.shown);
    Strings errors = Errors(console);
    // A declaration that produced nothing adds the activation's warning.
    if (!decls[0]->BoundData) {
      // Guards the back() and pop_back() below, which are undefined on an empty list.
      ASSERT_FALSE(errors.empty());
      EXPECT_EQ(errors.back(), kError + "自动绑定Hall出错：HotUpdateScripts.Receiver没有成功绑定数据，自动激活成功，但可能会抛出空异常！");
      // The warning is expected last. Once it is removed, what remains is the field's own report,
      // so the one-line check below holds for bound and unbound declarations alike.
      errors.pop_back();
    }
    // Compares the characters, not the pointer, since the rows hold C strings. The front() in the
    // message is evaluated only when the check fails, so an empty list is never read.
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(errors.empty()) << errors.front();
    } else {
      ASSERT_EQ(errors.size(), 1u);
      const std::string expected = kError + c.error;
      // Only the start is compared, because a stack trace may follow. substr clamps its length, so
      // a line shorter than expected fails the comparison instead of throwing.
      EXPECT_EQ(errors[0].substr(0, expected.size()), expected);
      // Whatever follows the expected text. For "abc" into i32 that is what comes after "已跳过,",
      // where System.Int32.Parse must appear.
      std::string trace = errors[0].size() > expected.size() ? errors[0].substr(expected.size()) : "";
      if (std::string(c.trace).empty()) {
        // Without a trace to look for, the whole line must match, so any extra text after the
        // expected part fails the case.
        EXPECT_EQ(errors[0], expected);
      } else {
        EXPECT_NE(trace.find(c.trace), std::string::npos) << errors[0];
      }
    }
    if (c.stored) {
      // items[0] is the case's record, the only one Scene puts in the declaration.
      EXPECT_EQ(decls[0]->fields.items[0]->value.value_or("(absent)"), c.stored);
    }
  }
};

}  // namespace

// The records give no fieldType, so the member's own type picks the parser. Most integers would
// not fit a neighbouring type: 200 is above SByte's 127, 60000 above Int16's 32767, and 4000000000
// above Int32's 2147483647. The fractions are exact in binary, so their printed form is stable.
TEST_F(FieldValues, NumbersByTheMembersType) {
  const Case cases[] = {
      {"signed 8-bit", R"({"fieldName": "i8", "value": "-8"})", "i8", "SByte:-8", "", "", nullptr},
      {"unsigned 8-bit", R"({"fieldName": "u8", "value": "200"})", "u8", "Byte:200", "", "", nullptr},
      {"signed 16-bit", R"({"fieldName": "i16", "value": "-300"})", "i16", "Int16:-300", "", "", nullptr},
      {"unsigned 16-bit", R"({"fieldName": "u16", "value": "60000"})", "u16", "UInt16:60000", "", "", nullptr},
      {"signed 32-bit", R"({"fieldName": "i32", "value": "-70000"})", "i32", "Int32:-70000", "", "", nullptr},
      {"unsigned 32-bit", R"({"fieldName": "u32", "value": "4000000000"})", "u32", "UInt32:4000000000", "", "", nullptr},
      {"signed 64-bit", R"({"fieldName": "i64", "value": "-5000000000"})", "i64", "Int64:-5000000000", "", "", nullptr},
      {"unsigned 64-bit", R"({"fieldName": "u64", "value": "18000000000000000000"})", "u64", "UInt64:18000000000000000000", "", "", nullptr},
      {"32-bit floating point", R"({"fieldName": "f32", "value": "2.5"})", "f32", "Single:2.5", "", "", nullptr},
      {"decimal", R"({"fieldName": "m128", "value": "1.25"})", "m128", "Decimal:1.25", "", "", nullptr},
      {"64-bit floating point", R"({"fieldName": "f64", "value": "-0.125"})", "f64", "Double:-0.125", "", "", nullptr},
      {"a property", R"({"fieldName": "Count", "value": "12"})", "Count", "Int32:12", "", "", nullptr},
      {"a static field", R"({"fieldName": "shared", "value": "9"})", "shared", "Int32:9", "", "", nullptr},
      // Not numbers here: nothing produced, nothing reported.
      {"a truth value", R"({"fieldName": "flag", "value": "1"})", "flag", "Boolean:False", "", "", nullptr},
      {"an enumeration", R"({"fieldName": "day", "value": "3"})", "day", "DayOfWeek:Sunday", "", "", nullptr},
      {"a character", R"({"fieldName": "letter", "value": "x"})", "letter", "Char:0", "", "", nullptr},
      {"no such member", R"({"fieldName": "nothing", "value": "1"})", "i32", "Int32:0", "", "", nullptr},
      // Failures of the parse: the value-step line with the runtime's message and stack trace.
      {"above the type's range", R"({"fieldName": "i16", "value": "40000"})", "i16", "Int16:0",
       "自动绑定Hall出错：HotUpdateScripts.Receiver.i16获取值40000出错：Value was either too large or too small for an Int16.，已跳过,",
       "System.Int16.Parse", nullptr},
      {"no number", R"({"fieldName": "i32", "value": "abc"})", "i32", "Int32:0",
       "自动绑定Hall出错：HotUpdateScripts.Receiver.i32获取值abc出错：Input string was not in a correct format.，已跳过,",
       "System.Int32.Parse", nullptr},
      {"an absent text", R"({"fieldName": "u8", "value": null})", "u8", "Byte:0",
       "自动绑定Hall出错：HotUpdateScripts.Receiver.u8获取值出错：Value cannot be null.", "System.Byte.Parse", nullptr},
  };
  for (const Case& c : cases) Run(c);
}

// fieldType 1 is text and 2 a truth value. The truth text is lowercased in the declaration before
// it is compared with "true", so "YES" gives False yet is stored as "yes". An absent text is a
// valid null for a string but an error for a truth value.
TEST_F(FieldValues, TextsAndTruthValues) {
  const Case cases[] = {
      {"text", R"({"fieldType": 1, "fieldName": "text", "value": "你好, world"})", "text", "String:你好, world", "", "", nullptr},
      {"an absent text is null", R"({"fieldType": 1, "fieldName": "text", "value": null})", "text", "null", "", "", nullptr},
      {"True", R"({"fieldType": 2, "fieldName": "flag", "value": "True"})", "flag", "Boolean:True", "", "", "true"},
      {"TRUE", R"({"fieldType": 2, "fieldName": "flag", "value": "TRUE"})", "flag", "Boolean:True", "", "", "true"},
      {"true", R"({"fieldType": 2, "fieldName": "flag", "value": "true"})", "flag", "Boolean:True", "", "", "true"},
      {"yes", R"({"fieldType": 2, "fieldName": "flag", "value": "YES"})", "flag", "Boolean:False", "", "", "yes"},
      {"1", R"({"fieldType": 2, "fieldName": "flag", "value": "1"})", "flag", "Boolean:False", "", "", "1"},
      {"empty", R"({"fieldType": 2, "fieldName": "flag", "value": ""})", "flag", "Boolean:False", "", "", ""},
      {"an absent truth value", R"({"fieldType": 2, "fieldName": "flag", "value": null})", "flag", "Boolean:False",
       "自动绑定Hall出错：HotUpdateScripts.Receiver.flag获取值出错：the value text is absent (null)，已跳过,", "", "(absent)"},
  };
  for (const Case& c : cases) Run(c);
}

// fieldType 3 names a scene object. "${this}" is the declaring object, and an object set through
// sceneObject wins over the text, so "Nowhere" with a reference to 11 gives Hidden without an
// error. A failed search and a failed write report different lines, as the last two rows show.
TEST_F(FieldValues, SceneObjects) {
  const Case cases[] = {
      {"its own", R"({"fieldType": 3, "fieldName": "target", "value": "${this}"})", "target", "SceneObject:Hall", "", "", nullptr},
      {"by name", R"({"fieldType": 3, "fieldName": "target", "value": "Target"})", "target", "SceneObject:Target", "", "", nullptr},
      {"by path", R"({"fieldType": 3, "fieldName": "target", "value": "Outer/Middle"})", "target", "SceneObject:Middle", "", "", nullptr},
      {"hidden, found below the first name", R"({"fieldType": 3, "fieldName": "target", "value": "Outer/Middle/Hidden"})",
       "target", "SceneObject:Hidden", "", "", nullptr},
      {"set in the editor", R"({"fieldType": 3, "fieldName": "target", "value": "Nowhere", "sceneObject": {"ref": 11}})",
       "target", "SceneObject:Hidden", "", "", nullptr},
      {"nowhere", R"({"fieldType": 3, "fieldName": "target", "value": "Nowhere"})", "target", "null",
       "自动绑定Hall出错：Nowhere对象被隐藏或不存在，无法获取，已跳过", "", nullptr},
      {"no such path", R"({"fieldType": 3, "fieldName": "target", "value": "Outer/Missing"})", "target", "null",
       "自动绑定Hall出错：Outer/Missing对象被隐藏或不存在，无法获取，已跳过", "", nullptr},
      {"an absent text", R"({"fieldType": 3, "fieldName": "target", "value": null})", "target", "null",
       "自动绑定Hall出错：对象被隐藏或不存在，无法获取，已跳过", "", nullptr},
      {"found, but no member to take it", R"({"fieldType": 3, "fieldName": "nothing", "value": "Target"})", "target", "null",
       "自动绑定Hall出错：HotUpdateScripts.Receiver.nothing赋值出错：HotUpdateScripts.Receiver has no field or property named "
       "'nothing'，已跳过", "", nullptr},
  };
  for (const Case& c : cases) Run(c);
}

// fieldType 4 takes a component from the named object. The text is cut at the dot and written
// back, even when the object is not found: "Attic.Marker" becomes "Attic". The member's type
// decides what is searched for, so the "Glow" suffix has no effect. An object without such a
// component leaves null and reports nothing.
TEST_F(FieldValues, Components) {
  const Case cases[] = {
      {"a native component, the suffix cut", R"({"fieldType": 4, "fieldName": "behaviour", "value": "Lamp.Glow"})", "behaviour",
       "Behaviour:Lamp", "", "", "Lamp"},
      {"the first of two script objects of the class", R"({"fieldType": 4, "fieldName": "marker", "value": "Panel"})", "marker",
       "Marker:Marker 1", "", "", nullptr},
      {"by an interface", R"({"fieldType": 4, "fieldName": "anyMarker", "value": "Panel.IMarker"})", "anyMarker",
       "Marker:Marker 1", "", "", "Panel"},
      {"a subclass", R"({"fieldType": 4, "fieldName": "special", "value": "Panel"})", "special", "SpecialMarker:Marker 3", "", "",
       nullptr},
      {"none of that class there", R"({"fieldType": 4, "fieldName": "marker", "value": "Lamp"})", "marker", "null", "", "", nullptr},
      {"no such member", R"({"fieldType": 4, "fieldName": "nothing", "value": "Lamp.Lamp"})", "marker", "null",
       "自动绑定Hall出错：HotUpdateScripts.Receiver.nothing赋值出错：nothing不存在", "", "Lamp"},
      {"no such object", R"({"fieldType": 4, "fieldName": "marker", "value": "Attic.Marker"})", "marker", "null",
       "自动绑定Hall出错：Attic对象被隐藏或不存在，无法获取，已跳过", "", "Attic"},
  };
  for (const Case& c : cases) Run(c);
}

// Here a value is obtained but storing it fails. The member keeps its initial value ("unset", 7, 0
// or null), and the line carries the reason, including the message of an exception thrown by the
// setter.
TEST_F(FieldValues, WritesThatFail) {
  const Case cases[] = {
      {"a value the member cannot hold", R"({"fieldType": 2, "fieldName": "text", "value": "true"})", "text", "String:unset",
       "自动绑定Hall出错：HotUpdateScripts.Receiver.text赋值出错：value: a System.Boolean cannot be stored in the field text "
       "of type System.String，已跳过", "", nullptr},
      {"a property without setter", R"({"fieldName": "Fixed", "value": "3"})", "Fixed", "Int32:7",
       "自动绑定Hall出错：HotUpdateScripts.Receiver.Fixed赋值出错：the property Fixed cannot be written，已跳过", "", nullptr},
      {"a setter that throws", R"({"fieldName": "Faulty", "value": "5"})", "text", "String:unset",
       "自动绑定Hall出错：HotUpdateScripts.Receiver.Faulty赋值出错：no faulty values，已跳过", "", nullptr},
      {"text for a property that takes a number", R"({"fieldType": 1, "fieldName": "Count", "value": "5"})", "Count", "Int32:0",
       "自动绑定Hall出错：HotUpdateScripts.Receiver.Count赋值出错：args: a System.String cannot be argument 0 of set_Count, which "
       "takes a System.Int32，已跳过", "", nullptr},
      {"a scene object for a component member", R"({"fieldType": 3, "fieldName": "marker", "value": "Panel"})", "marker", "null",
       "自动绑定Hall出错：HotUpdateScripts.Receiver.marker赋值出错：value: a Vestra.Engine.SceneObject cannot be stored in the "
       "field marker of type HotUpdateScripts.Marker，已跳过", "", nullptr},
      {"text for no member", R"({"fieldType": 1, "fieldName": "nothing", "value": "x"})", "text", "String:unset",
       "自动绑定Hall出错：HotUpdateScripts.Receiver.nothing赋值出错：HotUpdateScripts.Receiver has no field or property named "
       "'nothing'，已跳过", "", nullptr},
  };
  for (const Case& c : cases) Run(c);
}

TEST_F(FieldValues, MembersAreFieldsOfTheClassThenOfItsBaseThenPropertiesOfEach) {
  ConsoleCapture console;
  auto roots = Bind(R"([{"name": "Hall", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [
      {"className": "Lookup", "fields": [{"fieldName": "shadow", "value": "5"}, {"fieldName": "Hidden", "value": "9"},
                                         {"fieldName": "Both", "value": "4"}]}]}}]}])");
  MonoObject* lookup = Declarations(roots[0])[0]->ScriptObject();
  // Seen is invoked through the base class because it reports what the base itself holds,
  // including a private field that the derived class's property of the same name would hide.
  MonoObject* seen = domain->Invoke("HotUpdateScripts.LookupBase", "Seen", lookup, {});
  EXPECT_EQ(Text(seen), "5 9");  // the base's private field before the class's property
  EXPECT_EQ(Show(lookup, "Both"), "Int32:4");
  EXPECT_EQ(Journal(), "") << "the class's property of the same name is never reached";
  EXPECT_TRUE(Errors(console).empty());
}

// The null element and the one with fieldType 6 leave no trace, and 99999 exceeds Int16's 32767,
// so it fails without stopping the elements after it.
TEST_F(FieldValues, EveryElementInOrderSkippingEmptyAndUnsupportedOnes) {
  ConsoleCapture console;
  auto roots = Bind(R"([{"name": "Hall", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [
      {"className": "Receiver", "fields": [null, {"fieldName": "Count", "value": "1"}, {"fieldType": 6, "fieldName": "Count", "value": "2"},
                                           {"fieldName": "i16", "value": "99999"}, {"fieldName": "Count", "value": "3"}]}]}}]}])");
  auto decls = Declarations(roots[0]);
  // One failing element does not undo the others: the declaration still counts as bound.
  EXPECT_TRUE(decls[0]->BoundData);
  // The journal also fixes the order: constructor first, then the fields as listed, and OnCreate
  // only after the last of them. Count=2 is missing because its element was skipped.
  EXPECT_EQ(Journal(), "Receiver();Count=1;Count=3;Receiver.OnCreate;");
  ASSERT_EQ(Errors(console).size(), 1u) << "the failing element alone";
}

TEST_F(FieldValues, ResourcesByPathThroughTheAssetManager) {
  // The file must exist before PackAll, and the packing must be done before Initialize. The search
  // path then lets a value give "Note.txt" without its folder.
  File("Assets/HotUpdateResources/TextAsset/Note.txt", "a note");
  PackAll();
  Initialize();
  Tessel::Assets::AddSearchPath("Assets/HotUpdateResources/TextAsset");
  const Case cases[] = {
      {"a resource", R"({"fieldType": 5, "fieldName": "resource", "value": "Note.txt"})", "resource", "TextAsset:Note", "", "",
       nullptr},
  };
  for (const Case& c : cases) Run(c);
  // One that is not there: none is produced (and bound); the asset manager says why.
  ConsoleCapture console;
  // Repeats Run's resets by hand, because Run accepts only an exactly known error line, while here
  // it is enough that the console mentions the missing name.
  Engine::Reset();
  ClassBindMgr::ResetState();
  auto roots = Bind(Scene(R"({"fieldType": 5, "fieldName": "resource", "value": "Missing.txt"})"));
  auto decls = Declarations(roots[0]);
  // Unlike a scene object that cannot be found, a missing resource is written as null and counts
  // as bound.
  EXPECT_TRUE(decls[0]->BoundData);
  EXPECT_EQ(Show(decls[0]->ScriptObject(), "resource"), "null");
  EXPECT_TRUE(console.Contains("Missing.txt"));
}
