// The class-binding declarations as scene and prefab documents hold them: defaults, references,
// empty elements and absent texts, corrupt declarations (refused by the reader and by the
// packer, naming the document and the object), saving and copying.
#include <gtest/gtest.h>

#include "vestra/binding/ClassBind.h"
#include "vestra/platform/assets/BundleFile.h"
#include "vestra/platform/assets/SceneDocument.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/Instantiate.h"
#include "vestra/platform/engine/SceneObject.h"
#include "tests/support/TempDir.h"
#include "vestra/tools/packer/Packer.h"
#include "tests/support/FreshState.h"

using platform::assets::SceneDocument;
using platform::engine::Engine;
using platform::engine::SceneObject;
using Vestra::Core::ClassBind;
using Vestra::Core::ClassData;
using Vestra::Core::ClassField;
using FieldType = ClassField::FieldType;

namespace {

// Reads class-binding declarations from scene documents and checks each stage they pass through:
// parsing, building objects, saving, copying and packing. Build parses a document and instantiates
// it into the active scene, and reports a failure as a test failure with the reader's own message.
// Corrupt declarations go to the parser directly, because there the error text is the result under
// test. The packing test needs no scene and works on files in a temporary directory.
class Declarations : public ::testing::Test {
 protected:
  void SetUp() override { ClassBind::RegisterType(); }

  // Builds a scene document's objects into the active scene.
  std::vector<SceneObject*> Build(const std::string& json) {
    auto doc = SceneDocument::Parse(json, SceneDocument::Kind::Scene, "Game.scene");
    EXPECT_TRUE(doc.ok()) << doc.error();
    if (!doc.ok()) return {};
    auto roots = doc.value()->Instantiate(nullptr);
    // A failed Instantiate becomes an empty list here, so that the next line can report the error
    // instead of reading a missing value.
    std::vector<SceneObject*> built = roots.value_or({});
    EXPECT_FALSE(built.empty()) << roots.error();
    return built;
  }
  vestra::test::FreshState fresh;
};

}  // namespace

TEST_F(Declarations, DefaultsReferencesEmptyElementsAndAbsentTexts) {
  // Door refers to id 7 before the object with that id appears in the document, so references can
  // only be resolved once all objects are known. The empty record, the null field and the null
  // text are three different cases, checked one by one below.
  auto roots = Build(R"({"version": 1, "objects": [
    {"name": "Plain", "components": [{"type": "Vestra.Core.ClassBind"}]},
    {"name": "Door", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [
       {"className": "Door", "fields": [
          {},
          {"fieldType": 3, "fieldName": "hinge", "value": "", "sceneObject": {"ref": 7}},
          null,
          {"fieldType": 1, "fieldName": "label", "value": null}]},
       null,
       {"classNamespace": "", "className": "Bare", "activeAfter": false}]}}],
     "children": [{"id": 7, "name": "Hinge", "active": false}]}]})");
  // Hinge is a child, so it does not count as a root.
  ASSERT_EQ(roots.size(), 2u);

  // A ClassBind added without declarations holds one empty element.
  auto* plain = roots[0]->GetComponent<ClassBind>();
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->scriptsToBind.size(), 1u);
  // The element is a null pointer, so code that walks the list must test each entry before using
  // it.
  EXPECT_EQ(plain->scriptsToBind[0], nullptr);

  auto* door = roots[1]->GetComponent<ClassBind>();
  ASSERT_TRUE(door);
  ASSERT_EQ(door->scriptsToBind.size(), 3u);
  const ClassData& d = *door->scriptsToBind[0];
  EXPECT_EQ(d.classNamespace, "HotUpdateScripts");
  EXPECT_EQ(d.className, "Door");
  EXPECT_TRUE(d.activeAfter);
  EXPECT_EQ(d.FullName(), "HotUpdateScripts.Door");
  // The run-time state starts out cleared; reading a declaration does not look up its class.
  EXPECT_FALSE(d.BoundData || d.Added || d.Activated || d.ClrInstance || d.ClassType);
  ASSERT_EQ(d.fields.Count(), 4u);
  const ClassField& defaults = *d.fields.items[0];
  EXPECT_EQ(defaults.fieldType, FieldType::Number);
  EXPECT_EQ(defaults.fieldName, "");
  // A value that is left out reads as empty text, while an explicit null, checked below, reads as
  // no text at all. Code that uses the value has to tell the two apart.
  EXPECT_EQ(defaults.value, std::optional<std::string>(""));
  EXPECT_FALSE(defaults.sceneObject);
  EXPECT_EQ(d.fields.items[1]->fieldType, FieldType::SceneObject);
  // The reference reaches the child although it is inactive.
  EXPECT_EQ(d.fields.items[1]->sceneObject.Get(), roots[1]->Find("Hinge"));
  // A null among the fields keeps its place, so the positions of the later fields match the
  // document.
  EXPECT_EQ(d.fields.items[2], nullptr);
  EXPECT_EQ(d.fields.items[3]->value, std::nullopt);  // an absent text
  EXPECT_EQ(door->scriptsToBind[1], nullptr);
  // With an empty namespace the full name is the class name alone, without a leading dot.
  EXPECT_EQ(door->scriptsToBind[2]->FullName(), "Bare");
  EXPECT_FALSE(door->scriptsToBind[2]->activeAfter);
}

TEST_F(Declarations, CorruptDeclarationsAreRefusedNamingTheDocumentAndTheObject) {
  struct Case {
    const char* name;
    const char* scriptsToBind;
    const char* error;  // after "Game.scene: object 'Hall/Door': component #0 (Vestra.Core.ClassBind): field 'scriptsToBind': "
  };
  // The messages give the position by index at each level: in "[0]: fields: [1]" the second field
  // of the first declaration is at fault. The reference to a missing id is the one row whose
  // message has no such position.
  const Case cases[] = {
      {"not an array", R"({"className": "Door"})", "expected an array, found object"},
      {"an element that is no record", R"([3])", "[0]: expected a record, found number"},
      {"a field kind as text", R"([{"fields": [{"fieldType": "Bool"}]}])", "[0]: fields: [0]: fieldType: expected an integer, found string"},
      {"a field kind past the last", R"([{"fields": [{}, {"fieldType": 7}]}])",
       "[0]: fields: [1]: fieldType: 7 is not a field kind (0 Number, 1 String, 2 Bool, 3 SceneObject, 4 Component, "
       "5 HotUpdateResource, 6 NotSupported)"},
      {"a negative field kind", R"([{"fields": [{"fieldType": -1}]}])",
       "[0]: fields: [0]: fieldType: -1 is not a field kind (0 Number, 1 String, 2 Bool, 3 SceneObject, 4 Component, "
       "5 HotUpdateResource, 6 NotSupported)"},
      {"a class name that is no text", R"([null, {"className": 12}])", "[1]: className: expected text, found number"},
      {"activeAfter as text", R"([{"activeAfter": "yes"}])", "[0]: activeAfter: expected true or false, found string"},
      {"fields that are no list", R"([{"fields": {"value": "1"}}])", "[0]: fields: expected an array, found object"},
      {"a value that is no text", R"([{"fields": [{"value": 5}]}])", "[0]: fields: [0]: value: expected text, found number"},
      {"a scene object that is no reference", R"([{"fields": [{"sceneObject": "Hinge"}]}])",
       "[0]: fields: [0]: sceneObject: expected a reference {\"ref\": id} or null, found string"},
      {"a scene object reference to a missing id", R"([{"fields": [{"sceneObject": {"ref": 99}}]}])", "reference to missing id 99"},
      {"a scene object reference to a component", R"([{"fields": [{"sceneObject": {"ref": 2}}]}])",
       "[0]: fields: [0]: sceneObject: id 2 is a Vestra.Core.ClassBind, not a Engine.SceneObject"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Door has id 1 and its ClassBind id 2, so a row can refer to an existing object of the wrong
    // type with 2 and to nothing with 99.
    std::string json = std::string(R"({"objects": [{"name": "Hall", "children": [{"id": 1, "name": "Door", "components": [
        {"id": 2, "type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": )") +
                       c.scriptsToBind + "}}]}]}]}";
    auto refused = SceneDocument::Parse(json, SceneDocument::Kind::Scene, "Game.scene");
    // Parsing alone must refuse the document; no objects are built in this test.
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), std::string("Game.scene: object 'Hall/Door': component #0 (Vestra.Core.ClassBind): field 'scriptsToBind': ") +
                         c.error);
    // Damaged text never gets as far as the declarations, and never crashes the reader.
    for (size_t cut : {json.size() / 3, json.size() / 2, json.size() - 3}) {
      // The last cut removes only the three closing brackets at the end, so even a document that
      // is almost complete must be refused as a whole.
      auto damaged = SceneDocument::Parse(json.substr(0, cut), SceneDocument::Kind::Scene, "Game.scene");
      EXPECT_FALSE(damaged.ok());
      // Searching backwards from position 0 can match only at the start, so this checks the
      // beginning of the message and leaves the parser's details open.
      EXPECT_EQ(damaged.error().rfind("Game.scene: not a JSON document", 0), 0u) << damaged.error();
    }
  }
}

TEST_F(Declarations, SavedAndCopiedObjectsKeepTheirDeclarationsButNotTheirRunTimeState) {
  auto roots = Build(R"({"objects": [{"name": "Door", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [
       {"className": "Door", "activeAfter": false, "fields": [
          {"fieldType": 2, "fieldName": "open", "value": "TRUE"},
          {"fieldType": 4, "fieldName": "knob", "value": "Knob.Handle", "sceneObject": {"ref": 8}}]},
       null]}}],
     "children": [{"id": 8, "name": "Knob"}]}]})");
  ASSERT_EQ(roots.size(), 1u);
  auto* original = roots[0]->GetComponent<ClassBind>();
  // Set by hand, without a binding pass, so that flags carried along by saving would show up in
  // the object read back.
  original->scriptsToBind[0]->Added = true;
  original->scriptsToBind[0]->BoundData = true;

  // Written back as a document and read again.
  std::vector<platform::engine::Object*> externals;
  nlohmann::json saved = SceneDocument::ToJson(SceneDocument::Save(roots, externals), SceneDocument::Kind::Scene);
  // The declaration's only reference points to Knob, inside the saved tree, so nothing is left to
  // list as external.
  EXPECT_TRUE(externals.empty());
  // The old objects end here, so the pointers in roots and original must not be used again; the
  // next line replaces roots.
  Engine::Reset();
  roots = Build(saved.dump());
  ASSERT_EQ(roots.size(), 1u);
  auto* reread = roots[0]->GetComponent<ClassBind>();
  ASSERT_EQ(reread->scriptsToBind.size(), 2u);
  EXPECT_EQ(reread->scriptsToBind[1], nullptr);
  const ClassData& d = *reread->scriptsToBind[0];
  EXPECT_FALSE(d.activeAfter);
  EXPECT_FALSE(d.Added);
  ASSERT_EQ(d.fields.Count(), 2u);
  // The text is kept exactly as written, capitals included; turning it into a truth value is left
  // to binding.
  EXPECT_EQ(d.fields.items[0]->value, std::optional<std::string>("TRUE"));
  EXPECT_EQ(d.fields.items[1]->sceneObject.Get(), roots[0]->Find("Knob"));

  // A copy of the object: its own declarations, references into the copy.
  reread->scriptsToBind[0]->Added = true;
  SceneObject* copy = platform::engine::Instantiate(roots[0]);
  auto* copied = copy->GetComponent<ClassBind>();
  ASSERT_TRUE(copied);
  ASSERT_EQ(copied->scriptsToBind.size(), 2u);
  // Compares the pointers: with a shared declaration, binding the original would also mark the
  // copy as added.
  EXPECT_NE(copied->scriptsToBind[0], reread->scriptsToBind[0]);
  EXPECT_FALSE(copied->scriptsToBind[0]->Added);
  EXPECT_EQ(copied->scriptsToBind[0]->fields.items[1]->value, std::optional<std::string>("Knob.Handle"));
  // The reference is moved to the copy's own Knob; left alone, the copied script would reach into
  // the original object.
  EXPECT_EQ(copied->scriptsToBind[0]->fields.items[1]->sceneObject.Get(), copy->Find("Knob"));
}

TEST(DeclarationsPacked, PackTakesScenesWithDeclarationsAndRefusesCorruptOnes) {
  vestra::test::TempDir dir;
  // The second component has a type that this program does not know. It must not stop the packing,
  // since only the binding declarations are checked for their content.
  const std::string good = R"({"objects": [{"name": "Door", "components": [
      {"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [{"className": "Door"}]}},
      {"type": "Other.Program.Type", "fields": {"anything": [1, 2]}}]}]})";
  dir.Write("game/Assets/Scenes/Good.scene", good);
  // A prefab holds a single root instead of an objects array; the null element must pass here just
  // as it does in a scene.
  dir.Write("game/Assets/Prefabs/Door.prefab", R"({"root": {"name": "Door", "components": [
      {"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [null]}}]}})");
  auto result = Tessel::Pack((dir / "game").string(), (dir / "out").string());
  EXPECT_EQ(result.manifest.assets.size(), 2u);
  auto bundle = platform::assets::BundleFile::Open((dir / "out/assets_scenes.oriel3d").string(), 0);
  ASSERT_TRUE(bundle.ok()) << bundle.error();
  auto bytes = bundle.value()->Read(*bundle.value()->Find("Good.scene"));
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  // The packed scene equals its source byte for byte, so the check reads the document without
  // rewriting it, and the unknown component survives.
  EXPECT_EQ(std::string(bytes.value().begin(), bytes.value().end()), good);

  // The valid files stay in the folder, so the one corrupt scene is enough to make the whole pack
  // fail.
  dir.Write("game/Assets/Scenes/Bad.scene", R"({"objects": [{"name": "Hall", "children": [{"name": "Door", "components": [
      {"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [{"fields": [{"fieldType": 12}]}]}}]}]}]})");
  try {
    Tessel::Pack((dir / "game").string(), (dir / "out2").string());
    // Reached only if Pack returns normally. An exception of another type is not caught below and
    // fails the test as well.
    ADD_FAILURE() << "a corrupt declaration was packed";
  } catch (const Tessel::PackError& e) {
    // The message names the file by its path inside the game folder, which tells scenes of the
    // same name apart; the rest has the form that the reader gives.
    EXPECT_EQ(std::string(e.what()),
              "Assets/Scenes/Bad.scene: object 'Hall/Door': component #0 (Vestra.Core.ClassBind): field 'scriptsToBind': "
              "[0]: fields: [0]: fieldType: 12 is not a field kind (0 Number, 1 String, 2 Bool, 3 SceneObject, 4 Component, "
              "5 HotUpdateResource, 6 NotSupported)");
  }
}
