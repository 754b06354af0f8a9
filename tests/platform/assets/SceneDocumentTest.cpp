/*
 * Runs scene and prefab documents written as JSON through parsing, validation, building, saving
 * and copying, and through the loaders that read them from bundles and from the built-in
 * directory. A document is checked first and then instantiated into live objects, whose fields and
 * references are set before their behaviours wake; saving goes the other way. The fixture
 * registers the component types that parsing looks up by name and empties the static list of woken
 * movers. One sample scene and one check of it are shared, so a scene loaded directly, loaded over
 * frames or rebuilt from saved nodes is held to the same result.
 */
#include "vestra/platform/assets/SceneDocument.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vestra/platform/assets/Bundle.h"
#include "vestra/platform/assets/BundleWriter.h"
#include "vestra/platform/assets/BuiltinResources.h"
#include "vestra/platform/assets/Instantiate.h"
#include "vestra/platform/assets/Places.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/Instantiate.h"
#include "vestra/platform/engine/SceneManager.h"
#include "tests/platform/assets/AssetFixtures.h"
#include "tests/platform/assets/TestComponents.h"
#include "tests/support/FreshState.h"

using namespace platform::assets;
using namespace platform::engine;
using namespace assets_test;

namespace {

// Ids name objects and components alike: 4 is the object Deep, 5 is the Marker component on Other.
// The Mover on Root refers to both before they appear in the text, so references cannot be
// resolved in a single pass in reading order. Other, the Holder and Second show that an id may be
// left out.
const char* kMainScene = R"({"version": 1, "objects": [
  {"id": 1, "name": "Root", "position": [1, 2, 3], "scale": [2, 2, 2], "components": [
     {"id": 2, "type": "Game.Mover", "fields": {"speed": 2.5, "count": 3, "label": "你好", "flag": true,
                                               "target": {"ref": 4}, "buddy": {"ref": 5}}}],
   "children": [
     {"id": 3, "name": "Hidden", "active": false, "children": [{"id": 4, "name": "Deep"}]},
     {"name": "Other", "components": [
        {"id": 5, "type": "Game.Marker", "enabled": false, "fields": {"tag": 11}},
        {"type": "Game.Holder", "fields": {"decls": [
           {"cls": "A", "links": [{"kind": 3, "label": "x", "target": {"ref": 3}}]},
           {"ns": "", "cls": "B", "activeAfter": false}]}}]}]},
  {"name": "Second"}]})";

class SceneDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestComponents();
    // The list is a function static, so it outlives a test. Left as it was, paths from an earlier
    // test would turn up in the exact comparisons of a later one.
    Mover::woken().clear();
    Places::SetBuiltinResourcesPath(dir_ / "builtin");
    // Makes both levels at once. UI has to exist before Note.txt is written into it, because an
    // ofstream does not create directories.
    std::filesystem::create_directories(dir_ / "builtin/UI");
  }

  // Writes three scenes into one bundle and loads it, giving null if the load fails, which the
  // callers assert on. Broken names a type that is not registered, yet the bundle as a whole still
  // loads; the fault comes up only when that scene is asked for.
  Bundle* SceneBundle(const std::string& file = "scenes.bundle") {
    BundleWriter w;
    w.AddScene("Assets/Scenes/Main.scene", kMainScene);
    w.AddScene("Assets/Scenes/Extra.scene", R"({"objects": [{"name": "ExtraRoot"}]})");
    w.AddScene("Assets/Scenes/Broken.scene", R"({"objects": [{"name": "X", "components": [{"type": "Game.Nope"}]}]})");
    w.WriteTo(dir_ / file);
    return Bundle::LoadFromFile(dir_ / file).value_or(nullptr);
  }

  // Compares a live scene with kMainScene, so the two have to be changed together. The ASSERT
  // macros return from this function only: after a fatal failure here the calling test still runs
  // on.
  static void CheckMainScene(Scene* scene) {
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->rootCount(), 2u);
    SceneObject* root = scene->rootObjects()[0];
    EXPECT_EQ(root->name(), "Root");
    EXPECT_EQ(root->localPosition().y, 2.0f);
    EXPECT_EQ(root->localScale().z, 2.0f);
    // The document gives no rotation, so the object must have the identity, whose w is 1.
    EXPECT_EQ(root->localRotation().w, 1.0f);
    EXPECT_EQ(scene->rootObjects()[1]->name(), "Second");
    SceneObject* hidden = root->Find("Hidden");
    SceneObject* deep = root->Find("Hidden/Deep");
    ASSERT_TRUE(hidden && deep);
    // Only Hidden is switched off in the document. Deep keeps its own flag, but counts as inactive
    // because its parent is.
    EXPECT_FALSE(hidden->activeSelf());
    EXPECT_TRUE(deep->activeSelf());
    EXPECT_FALSE(deep->activeInHierarchy());

    auto* mover = root->GetComponent<Mover>();
    ASSERT_TRUE(mover);
    EXPECT_FLOAT_EQ(mover->speed, 2.5f);
    EXPECT_EQ(mover->count, 3);
    EXPECT_EQ(mover->label, "你好");
    EXPECT_TRUE(mover->flag);
    EXPECT_EQ(mover->target.Get(), deep);
    // Id 5 belongs to the component, so buddy must resolve to the Marker itself and not to the
    // object that carries it. Being disabled does not stop it from being found or referred to.
    auto* other = root->Find("Other")->GetComponent<Marker>();
    EXPECT_EQ(mover->buddy.Get(), other);
    EXPECT_FALSE(other->enabled());
    EXPECT_EQ(other->tag, 11);
    // Fields and references were in place when the behaviour woke.
    EXPECT_FLOAT_EQ(mover->speedAtCreate, 2.5f);
    EXPECT_TRUE(mover->targetAtCreate);

    auto* holder = root->Find("Other")->GetComponent<Holder>();
    ASSERT_TRUE(holder);
    // A new Holder already has one default Decl. A size of 2 shows that the document's array
    // replaces that list; appending to it would give 3.
    ASSERT_EQ(holder->decls.size(), 2u);
    EXPECT_EQ(holder->decls[0].ns, "HotUpdateScripts");  // missing keys keep their defaults
    EXPECT_EQ(holder->decls[0].cls, "A");
    EXPECT_TRUE(holder->decls[0].activeAfter);
    ASSERT_EQ(holder->decls[0].links.size(), 1u);
    EXPECT_EQ(holder->decls[0].links[0].kind, 3);
    EXPECT_EQ(holder->decls[0].links[0].target.Get(), hidden);
    EXPECT_EQ(holder->decls[1].ns, "");
    EXPECT_FALSE(holder->decls[1].activeAfter);
    EXPECT_TRUE(holder->decls[1].links.empty());
  }

  // Members are destroyed in reverse order, so fresh_ ends before the directory that the bundles
  // were loaded from. Swapping the two declarations would turn that round.
  TempDir dir_;
  vestra::test::FreshState fresh_;  // the bundles go with the world
};

TEST_F(SceneDocumentTest, ASceneFromABundleCarriesObjectsComponentsFieldsAndReferences) {
  ASSERT_TRUE(SceneBundle());
  std::vector<std::pair<std::string, LoadSceneMode>> events;
  // Records the name and the mode by value, so the checks below do not depend on the scene pointer
  // still being valid.
  auto sub = SceneManager::sceneLoaded.Subscribe([&](Scene* s, LoadSceneMode m) { events.emplace_back(s->name(), m); });
  // The short name is enough: "Main" finds Assets/Scenes/Main.scene.
  Scene* scene = SceneManager::LoadScene("Main");
  CheckMainScene(scene);
  EXPECT_EQ(SceneManager::ActiveScene(), scene);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "Main");
  EXPECT_EQ(events[0].second, LoadSceneMode::Single);
  // Inactive objects stay asleep; active ones woke.
  EXPECT_EQ(Mover::woken(), std::vector<std::string>{"Root"});

  // An additive load leaves Main in place, hence two loaded scenes.
  Scene* extra = SceneManager::LoadScene("Extra", LoadSceneMode::Additive);
  ASSERT_TRUE(extra);
  EXPECT_EQ(SceneManager::LoadedScenes().size(), 2u);
  EXPECT_EQ(events.back(), (std::pair<std::string, LoadSceneMode>{"Extra", LoadSceneMode::Additive}));
}

TEST_F(SceneDocumentTest, AsynchronousSceneLoadReadsOnTheWorkerAndBuildsInAFrame) {
  ASSERT_TRUE(SceneBundle());
  auto op = SceneManager::LoadSceneAsync("Main");
  // Each pass runs one frame, where the scene can be built, and then sleeps a millisecond of real
  // time to let the worker read. After 2000 passes, at least two seconds, the loop gives up, so a
  // load that is stuck fails the assertion below and does not hang the test run.
  for (int i = 0; i < 2000 && !op->IsDone(); ++i) {
    Engine::RunFrames(1, 0.01);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(op->IsDone());
  EXPECT_TRUE(op->error().empty()) << op->error();
  CheckMainScene(op->scene());
}

TEST_F(SceneDocumentTest, ABrokenSceneFailsTheLoadNamingTheFile) {
  ASSERT_TRUE(SceneBundle());
  ConsoleCapture console;
  EXPECT_EQ(SceneManager::LoadScene("Broken"), nullptr);
  // The message names the bundle file, the scene path inside it, the object and the component, in
  // that order. Component numbers start at 0.
  EXPECT_TRUE(console.Contains(dir_ / "scenes.bundle" + ": Assets/Scenes/Broken.scene: object 'X': component #0: unknown type 'Game.Nope'"))
      << ::testing::PrintToString(console.Lines());

  // The same fault must also bring an asynchronous load to its end. It is done with a text in
  // error(), so a caller that waits for IsDone does not wait for ever.
  auto op = SceneManager::LoadSceneAsync("Broken");
  for (int i = 0; i < 2000 && !op->IsDone(); ++i) {
    Engine::RunFrames(1, 0.01);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(op->IsDone());
  EXPECT_NE(op->error().find("unknown type 'Game.Nope'"), std::string::npos) << op->error();
}

// Each case must fail in Parse itself and with the exact message, so a change of wording in the
// reader has to be made here too. Nested objects are named by a path, as in 'A/B'.
TEST_F(SceneDocumentTest, BadDocumentsAreRefusedBeforeAnythingIsBuilt) {
  struct Case {
    const char* what;
    SceneDocument::Kind kind;
    std::string text;
    std::string message;  // after "bad.doc: "
  };
  using K = SceneDocument::Kind;
  // Numbers fail at two stages. 1e400 is beyond a double, so the JSON parser refuses the text;
  // 3.5e38 and 7.2e99 fit a double and are refused later, because a float ends near 3.4e38. The
  // messages for cut-off text and number overflow quote the JSON library, so an update of it may
  // change them. In the NUL case the length 23 is 15 bytes of document, the NUL at offset 15 and 7
  // bytes after it; without that length the string would end at the NUL and parse as a good scene.
  const std::vector<Case> cases = {
      {"not json", K::Scene, "{\"objects\": [", "not a JSON document (parse error at line 1, column 14: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal)"},
      {"not an object", K::Scene, "[]", "a document must be a JSON object, found array"},
      {"no objects", K::Scene, "{}", "a scene needs an \"objects\" array"},
      {"no root", K::Prefab, "{\"objects\": []}", "a prefab needs a \"root\" object"},
      {"newer", K::Scene, "{\"version\": 2, \"objects\": []}", "document version 2 is newer than this reader (1); update the player"},
      {"object not an object", K::Scene, "{\"objects\": [3]}", "object '': an object must be a JSON object, found number"},
      {"name not text", K::Scene, "{\"objects\": [{\"name\": 5}]}", "object '': \"name\" must be text"},
      {"bad active", K::Scene, "{\"objects\": [{\"name\": \"A\", \"active\": \"yes\"}]}", "object 'A': \"active\" must be true or false"},
      {"component without type", K::Scene, "{\"objects\": [{\"name\": \"A\", \"components\": [{}]}]}",
       "object 'A': component #0 has no \"type\" text"},
      {"unknown type", K::Scene, R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Game.Mover"}, {"type": "X.Y"}]}]}]})",
       "object 'A/B': component #1: unknown type 'X.Y'"},
      {"not a component", K::Scene, R"({"objects": [{"name": "A", "components": [{"type": "Game.Gadget"}]}]})",
       "object 'A': component #0: type 'Game.Gadget' is not a component"},
      {"duplicate id", K::Scene, R"({"objects": [{"id": 1, "name": "A"}, {"id": 1, "name": "B"}]})",
       "object 'B': id 1 is used twice"},
      {"missing reference", K::Scene, R"({"objects": [{"name": "A", "components": [{"type": "Game.Mover", "fields": {"target": {"ref": 9}}}]}]})",
       "object 'A': component #0 (Game.Mover): field 'target': reference to missing id 9"},
      {"reference of the wrong type", K::Scene, R"({"objects": [{"id": 1, "name": "A", "components": [{"type": "Game.Mover", "fields": {"buddy": {"ref": 1}}}]}]})",
       "object 'A': component #0 (Game.Mover): field 'buddy': id 1 is a Engine.SceneObject, not a Game.Marker"},
      {"wrong field kind", K::Scene, R"({"objects": [{"name": "A", "components": [{"type": "Game.Mover", "fields": {"count": "three"}}]}]})",
       "object 'A': component #0 (Game.Mover): field 'count' must be an integer, found string"},
      {"placement beyond float range", K::Prefab, R"({"root": {"name": "A", "scale": [1, 3.5e38, 1]}})",
       "object 'A': \"scale\" holds 3.5e+38, out of range for a float"},
      {"number beyond a float field's range", K::Scene,
       R"({"objects": [{"name": "A", "components": [{"type": "Game.Mover", "fields": {"speed": 7.2e99}}]}]})",
       "object 'A': component #0 (Game.Mover): field 'speed' is out of range for a Float: 7.2e+99"},
      {"reference in a record to a missing id", K::Scene,
       R"({"objects": [{"name": "A", "components": [{"type": "Game.Holder", "fields": {"decls": [{"links": [{"target": {"ref": 77}}]}]}}]}]})",
       "object 'A': component #0 (Game.Holder): field 'decls': reference to missing id 77"},
      {"record field of the wrong kind", K::Scene,
       R"({"objects": [{"name": "A", "components": [{"type": "Game.Holder", "fields": {"decls": [{}, {"cls": 5}]}}]}]})",
       "object 'A': component #0 (Game.Holder): field 'decls': [1]: cls: expected text, found number"},
      {"outside reference in a file", K::Scene, R"({"objects": [{"name": "A", "components": [{"type": "Game.Mover", "fields": {"target": {"external": 0}}}]}]})",
       "object 'A': component #0 (Game.Mover): field 'target': reference to an object outside the document"},
      {"too deep", K::Scene, "{\"objects\": " + std::string(2000, '[') + std::string(2000, ']') + "}", "JSON nested deeper than 1024 levels"},
      {"hierarchy too deep", K::Prefab, [] {
         // Each level opens an object and an array, so 300 levels nest 601 deep with the outer
         // object. That stays under the JSON limit of 1024, and the hierarchy limit of 256 is the
         // one that is met.
         std::string s = "{\"root\": ";
         for (int i = 0; i < 300; ++i) s += "{\"name\": \"n\", \"children\": [";
         for (int i = 0; i < 300; ++i) s += "]}";
         return s + "}";
       }(), "hierarchy deeper than 256"},
      {"bad position", K::Scene, R"({"objects": [{"name": "A", "position": [1, 2]}]})",
       "object 'A': \"position\" must be an array of 3 numbers"},
      {"prefab with two roots", K::Prefab, R"({"root": [{"name": "A"}]})", "a prefab needs a \"root\" object"},
      {"number beyond double range", K::Prefab, R"({"root": {"name": "A", "position": [1e400, 0, 0]}})",
       "not a JSON document (number overflow parsing '1e400')"},
      {"text after a NUL byte", K::Scene, std::string("{\"objects\": []}\0garbage", 23),
       "not a JSON document (a NUL byte at offset 15)"},
  };
  // EXPECT lets the loop go on after a failure, so one run shows all failing cases, each named by
  // its what text.
  for (const Case& c : cases) {
    auto doc = SceneDocument::Parse(c.text, c.kind, "bad.doc");
    EXPECT_FALSE(doc.ok()) << c.what;
    EXPECT_EQ(doc.error(), "bad.doc: " + c.message) << c.what;
  }
  // Objects built without a parent go into the active scene, so a count of zero shows that none of
  // the refused documents left a root there.
  EXPECT_EQ(SceneManager::ActiveScene()->rootCount(), 0u);
}

TEST_F(SceneDocumentTest, UnknownFieldsAreSkippedWithAWarning) {
  // The capture has to exist before Parse, since the warning is given while parsing and not at the
  // build.
  ConsoleCapture console;
  auto doc = SceneDocument::Parse(R"({"objects": [{"name": "A", "components": [{"type": "Game.Mover", "fields": {"sped": 3, "speed": 4}}]}]})",
                                  SceneDocument::Kind::Scene, "old.scene");
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(console.Lines(LogLevel::Warning),
            std::vector<std::string>{"old.scene: object 'A': component #0 (Game.Mover) has no field 'sped' (ignored)"});
  // A failed build turns into an empty list here, and the size assertion then stops the test
  // before roots[0] is read.
  auto roots = doc.value()->Instantiate(nullptr).value_or({});
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_FLOAT_EQ(roots[0]->GetComponent<Mover>()->speed, 4.0f);
}

// Parse refuses an unknown type, as the table above shows. Validate lets it pass without judging
// its fields, and accepts the reference to id 4 although it cannot tell whether that component is
// a Game.Marker.
TEST_F(SceneDocumentTest, ValidateLeavesTypesItDoesNotKnowAlone) {
  // A type of another program, and a reference to it from a record: fine.
  auto fine = SceneDocument::Validate(
      R"({"objects": [{"name": "A", "components": [{"id": 4, "type": "Other.Thing", "fields": {"x": "anything"}},
            {"type": "Game.Mover", "fields": {"buddy": {"ref": 4}}}]}]})",
      SceneDocument::Kind::Scene, "a.scene");
  EXPECT_TRUE(fine.ok()) << fine.error();
  // What it knows is checked as Parse checks it.
  auto record = SceneDocument::Validate(
      R"({"objects": [{"name": "A", "components": [{"type": "Other.Thing"}, {"type": "Game.Holder", "fields": {"decls": 3}}]}]})",
      SceneDocument::Kind::Scene, "a.scene");
  EXPECT_FALSE(record.ok());
  EXPECT_EQ(record.error(), "a.scene: object 'A': component #1 (Game.Holder): field 'decls': expected an array, found number");
  // A repeated id is an error whatever the component types are; the unknown type on B does not
  // hide it.
  auto twice = SceneDocument::Validate(R"({"objects": [{"id": 1, "name": "A"}, {"id": 1, "name": "B", "components": [{"type": "Other.Thing"}]}]})",
                                       SceneDocument::Kind::Scene, "a.scene");
  EXPECT_FALSE(twice.ok());
  EXPECT_EQ(twice.error(), "a.scene: object 'B': id 1 is used twice");
}

// Id 7 is a Marker, while Link::target takes a SceneObject. Both ends of the reference lie inside
// the document, so Parse can already compare the types. The message walks down the nested records
// by index: decls [0], then links [0], then target.
TEST_F(SceneDocumentTest, AReferenceOfTheWrongTypeInsideARecordIsRefusedBeforeTheBuild) {
  auto doc = SceneDocument::Parse(
      R"({"root": {"name": "P", "children": [{"name": "C", "components": [
            {"id": 7, "type": "Game.Marker"},
            {"type": "Game.Holder", "fields": {"decls": [{"links": [{"target": {"ref": 7}}]}]}}]}]}})",
      SceneDocument::Kind::Prefab, "p.prefab");
  EXPECT_FALSE(doc.ok());
  EXPECT_EQ(doc.error(),
            "p.prefab: object 'P/C': component #1 (Game.Holder): field 'decls': [0]: links: [0]: target: id 7 is a "
            "Game.Marker, not a Engine.SceneObject");
}

TEST_F(SceneDocumentTest, AFailingBuildLeavesNothingBehind) {
  // A document made in code may refer to objects outside itself; only the record's own reader
  // can tell that such an object has the wrong type, so the build starts and must take back what
  // it made.
  SceneObject* elsewhere = SceneObject::Create("Elsewhere");
  // The {"external": 0} below is an index into this list. Its entry is a Marker where Link::target
  // needs a SceneObject, and that mismatch is what makes the build fail.
  std::vector<platform::engine::Object*> externals{elsewhere->AddComponent<Marker>()};
  SceneDocument::Node child;
  child.name = "C";
  SceneDocument::Component holder;
  holder.type = "Game.Holder";
  holder.fields = nlohmann::json::parse(R"({"decls": [{"links": [{"target": {"external": 0}}]}]})");
  child.components.push_back(holder);
  SceneDocument::Node root;
  root.name = "P";
  root.children.push_back(child);
  auto doc = SceneDocument::FromNodes({root}, SceneDocument::Kind::Prefab, "p.prefab");
  // The document itself must be accepted: the list of outside objects is handed over only with
  // Instantiate, so the wrong type cannot be seen yet.
  ASSERT_TRUE(doc.ok()) << doc.error();
  SceneObject* parent = SceneObject::Create("Parent");
  auto roots = doc.value()->Instantiate(parent, &externals);
  EXPECT_FALSE(roots.ok());
  const std::string& error = roots.error();
  // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
  // test. The rest of the message is left open.
  EXPECT_EQ(error.rfind("p.prefab: object 'P/C': component #0 (Game.Holder): field 'decls': [0]: links: [0]: target: reference to ", 0), 0u) << error;
  // A frame runs before the children are counted, so a clean-up that puts off destruction until
  // the frame is allowed for.
  Engine::RunFrames(1, 0.01);
  EXPECT_EQ(parent->childCount(), 0u);
  EXPECT_TRUE(Mover::woken().empty());
}

TEST_F(SceneDocumentTest, PrefabsFromBundlesAndBuiltInResources) {
  const char* box = R"({"root": {"name": "MessageBox", "active": true, "children": [
      {"name": "Title", "components": [{"type": "Game.Mover", "fields": {"label": "提示"}}]},
      {"name": "Buttons", "active": false, "children": [{"name": "Ok"}]}]}})";
  {
    // Both streams are temporaries that close at the end of their statement, so the files are
    // complete before the first Load reads them.
    std::ofstream(dir_ / "builtin/MessageBox.prefab") << box;
    std::ofstream(dir_ / "builtin/UI/Note.txt") << "note";
  }
  SceneObject* canvas = SceneObject::Create("Canvas");
  auto* prefab = BuiltinResources::Load<Prefab>("MessageBox").value_or(nullptr);
  ASSERT_TRUE(prefab);
  // Loading the name again gives the same Prefab, while each Instantiate below makes a new object
  // from it.
  EXPECT_EQ(BuiltinResources::Load<Prefab>("MessageBox").value_or(nullptr), prefab);
  SceneObject* first = Instantiate(prefab, canvas);
  SceneObject* second = Instantiate(prefab, canvas);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->name(), "MessageBox (Clone)");
  EXPECT_EQ(first->parent(), canvas);
  EXPECT_EQ(canvas->childCount(), 2u);
  EXPECT_EQ(first->Find("Title")->GetComponent<Mover>()->label, "提示");
  EXPECT_FALSE(first->Find("Buttons")->activeSelf());
  EXPECT_TRUE(first->Find("Buttons/Ok"));

  // The extension may be left out: both names lead to Note.txt.
  EXPECT_EQ(BuiltinResources::Load<TextAsset>("UI/Note").value()->text(), "note");
  EXPECT_EQ(BuiltinResources::Load<TextAsset>("UI/Note.txt").value()->text(), "note");
  EXPECT_FALSE(BuiltinResources::Load<Prefab>("UI/Note").ok());  // a text is no prefab
  EXPECT_FALSE(BuiltinResources::Load("Nothing").ok());

  // Capturing starts only now, so that anything logged by the failed loads above stays out of the
  // exact comparison below.
  ConsoleCapture console;
  EXPECT_FALSE(BuiltinResources::Load("../secret").ok());
  EXPECT_EQ(console.Lines(LogLevel::Error),
            std::vector<std::string>{"built-in resource name '../secret' must stay inside the built-in directory"});

  // Resources added in code come first.
  BuiltinResources::AddPrefab("MessageBox", R"({"root": {"name": "CodeBox"}})");
  EXPECT_EQ(Instantiate(BuiltinResources::Load<Prefab>("MessageBox").value_or(nullptr))->name(), "CodeBox (Clone)");
  // Remove takes away just the prefab added in code. The one from the file shows through again,
  // and it is the same pointer as before, so prefabs handed out earlier remain the current ones.
  BuiltinResources::Remove("MessageBox");
  EXPECT_EQ(BuiltinResources::Load<Prefab>("MessageBox").value_or(nullptr), prefab);

  // From a bundle.
  BundleWriter w;
  w.AddPrefab("Assets/UI/MessageBox.prefab", box);
  w.WriteTo(dir_ / "ui.bundle");
  Bundle* ui = Bundle::LoadFromFile(dir_ / "ui.bundle").value_or(nullptr);
  // The bundle finds the asset by its file name without the folders. With no parent given, the
  // clone becomes a root of the active scene.
  SceneObject* third = Instantiate(ui->LoadAsset<Prefab>("MessageBox.prefab").value_or(nullptr));
  ASSERT_TRUE(third);
  EXPECT_EQ(third->parent(), nullptr);
  EXPECT_EQ(third->scene(), SceneManager::ActiveScene());
}

TEST_F(SceneDocumentTest, BuiltInScenesLoadByName) {
  {
    std::ofstream(dir_ / "builtin/Launch.scene") << R"({"objects": [{"name": "Launcher"}]})";
  }
  BuiltinResources::EnableScenes();
  Scene* launch = SceneManager::LoadScene("Launch");
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->rootObjects()[0]->name(), "Launcher");

  // A scene added after EnableScenes is found as well, with no second call.
  BuiltinResources::AddScene("Menu", R"({"objects": [{"name": "MenuRoot"}, {"name": "Second"}]})");
  Scene* menu = SceneManager::LoadScene("Menu", LoadSceneMode::Additive);
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->rootCount(), 2u);
  BuiltinResources::Remove("Menu");
  EXPECT_FALSE(SceneManager::CanLoad("Menu"));

  // A bundle's scene of the same name is asked first.
  BundleWriter w;
  w.AddScene("Assets/Scenes/Launch.scene", R"({"objects": [{"name": "FromBundle"}]})");
  w.WriteTo(dir_ / "l.bundle");
  ASSERT_TRUE(Bundle::LoadFromFile(dir_ / "l.bundle").ok());
  EXPECT_EQ(SceneManager::LoadScene("Launch")->rootObjects()[0]->name(), "FromBundle");
}

// The references run both ways: some point into the copied subtree and must lead to the matching
// part of the copy, others point to Outside and must stay as they are. A Mover on an active object
// and one under an inactive parent show which behaviours a copy wakes.
TEST_F(SceneDocumentTest, ACopyHoldsTheWholeSubtreeWithReferencesIntoTheCopy) {
  SceneObject* outside = SceneObject::Create("Outside");
  SceneObject* root = SceneObject::Create("Enemy");
  SceneObject* hidden = SceneObject::Create("Hidden", root);
  SceneObject* deep = SceneObject::Create("Deep", hidden);
  hidden->SetActive(false);
  auto* mover = root->AddComponent<Mover>();
  auto* inner = deep->AddComponent<Mover>();
  auto* marker = deep->AddComponent<Marker>();
  auto* holder = root->AddComponent<Holder>();
  root->AddComponent<Unregistered>();
  mover->speed = 9;
  mover->target = deep;
  mover->buddy = marker;
  inner->target = outside;
  inner->SetEnabled(false);
  // One link points into the subtree and one out of it. They sit two lists deep, so the
  // redirection has to go through decls and links to reach them.
  holder->decls = {Decl{"NS", "C", false, {Link{4, "l", hidden}, Link{5, "o", outside}}}};
  // Adding the movers above may already have woken them. Clearing the list leaves only what the
  // copying wakes.
  Mover::woken().clear();

  ConsoleCapture console;
  SceneObject* copy = Instantiate(root);
  ASSERT_TRUE(copy);
  EXPECT_EQ(console.Lines(LogLevel::Error).size(), 1u);  // the unregistered component is left out
  EXPECT_NE(copy, root);
  EXPECT_EQ(copy->name(), "Enemy (Clone)");
  EXPECT_EQ(copy->parent(), nullptr);
  SceneObject* copyHidden = copy->Find("Hidden");
  SceneObject* copyDeep = copy->Find("Hidden/Deep");
  ASSERT_TRUE(copyHidden && copyDeep);
  EXPECT_FALSE(copyHidden->activeSelf());
  // Root had three components. Mover and Holder are copied, and Unregistered is dropped with the
  // one error counted above.
  EXPECT_EQ(copy->components().size(), 2u);

  auto* m = copy->GetComponent<Mover>();
  auto* in = copyDeep->GetComponent<Mover>();
  ASSERT_TRUE(m && in);
  EXPECT_FLOAT_EQ(m->speed, 9);
  EXPECT_EQ(m->target.Get(), copyDeep);  // into the copy
  EXPECT_EQ(m->buddy.Get(), copyDeep->GetComponent<Marker>());
  EXPECT_EQ(in->target.Get(), outside);  // outside stays outside
  EXPECT_FALSE(in->enabled());
  auto* h = copy->GetComponent<Holder>();
  ASSERT_EQ(h->decls.size(), 1u);
  EXPECT_EQ(h->decls[0].ns, "NS");
  EXPECT_FALSE(h->decls[0].activeAfter);
  ASSERT_EQ(h->decls[0].links.size(), 2u);
  EXPECT_EQ(h->decls[0].links[0].target.Get(), copyHidden);
  EXPECT_EQ(h->decls[0].links[1].target.Get(), outside);
  // Only the mover on the root wakes, since Deep lies under the inactive Hidden. OnCreate records
  // the path, so the clone must have its new name before it wakes.
  EXPECT_EQ(Mover::woken(), std::vector<std::string>{"Enemy (Clone)"});
  // On the original the speed was set after the component was added. On the copy it must be there
  // before OnCreate, which would otherwise have seen the default of 1.
  EXPECT_FLOAT_EQ(m->speedAtCreate, 9);

  // The original is untouched.
  EXPECT_EQ(mover->target.Get(), deep);
  EXPECT_EQ(holder->decls[0].links[0].target.Get(), hidden);

  // Copies of copies, under a parent.
  SceneObject* again = Instantiate(copyHidden, outside);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->parent(), outside);
  EXPECT_FALSE(again->activeSelf());
  EXPECT_EQ(again->Find("Deep")->GetComponent<Mover>()->target.Get(), outside);

  // The engine's own clone copies the structured fields too.
  auto* direct = platform::engine::Instantiate(static_cast<const SceneObject*>(root));
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->GetComponent<Holder>()->decls[0].links[0].target.Get(), direct->Find("Hidden"));

  // After DestroyImmediate the raw root pointer must not be used, so the destroyed object is
  // reached through a Ref. Copying what the Ref then gives must answer null.
  Ref<SceneObject> gone = root;
  DestroyImmediate(root);
  EXPECT_EQ(Instantiate(gone.Get()), nullptr);
}

TEST_F(SceneDocumentTest, SavedNodesWriteBackAsADocument) {
  auto doc = SceneDocument::Parse(kMainScene, SceneDocument::Kind::Scene, "main");
  ASSERT_TRUE(doc.ok()) << doc.error();
  auto roots = doc.value()->Instantiate(nullptr).value_or({});
  ASSERT_EQ(roots.size(), 2u);
  // Save collects here the objects that are referred to but lie outside the saved roots. The
  // sample scene refers only to its own parts, so the list must stay empty.
  std::vector<Object*> externals;
  auto json = SceneDocument::ToJson(SceneDocument::Save(roots, externals), SceneDocument::Kind::Scene);
  EXPECT_TRUE(externals.empty());
  // With the first objects gone, what the final check finds can only come from the saved text.
  for (SceneObject* r : roots) DestroyImmediate(r);
  auto again = SceneDocument::Parse(json.dump(), SceneDocument::Kind::Scene, "saved");
  ASSERT_TRUE(again.ok()) << again.error();
  Scene* scene = SceneManager::CreateScene("Saved");
  // The build below has no parent and so fills the active scene. Without this call the roots would
  // land elsewhere and the check would find "Saved" empty.
  SceneManager::SetActiveScene(scene);
  auto built = again.value()->Instantiate(nullptr);
  ASSERT_EQ(built.value_or({}).size(), 2u) << built.error();
  Mover::woken().clear();
  CheckMainScene(scene);
}

}  // namespace
