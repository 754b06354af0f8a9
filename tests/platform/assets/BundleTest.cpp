/*
 * Writes small bundles with BundleWriter, loads them back through Bundle from disk or memory, and
 * checks the objects, error texts and console lines that come out. The fixture stores one mixed
 * bundle before each test; tests that need damaged or oddly placed data build their own. Failures
 * come back as result values, and several tests pair them with a ConsoleCapture to tell logged
 * faults from silent misses. Asynchronous loads are driven by polling IsDone on the test thread.
 * Types are registered before anything is loaded, because a data record finds its class through
 * the type name stored with it.
 */
#include "vestra/platform/assets/Bundle.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "vestra/platform/assets/BundleFile.h"
#include "vestra/platform/assets/BundleWriter.h"
#include "vestra/platform/assets/SceneDocument.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneManager.h"
#include "tests/platform/assets/AssetFixtures.h"
#include "tests/support/FreshState.h"

using namespace platform::assets;
using namespace platform::engine;
using namespace assets_test;

namespace {

// A data asset class of the game: filled from its stored record.
class Settings : public DataAsset {
 public:
  int volume = 0;
  std::string language;
  platform::errors::Result<void> FromJson(const nlohmann::json& j) override {
    // The text returned here ends up as the tail of the load error, after the bundle path, asset
    // name and type. The key is checked first because operator[] on a const JSON object requires
    // it to exist.
    if (!j.is_object() || !j.contains("volume")) return platform::errors::Failure{"no volume"};
    volume = j["volume"].get<int>();
    language = j.value("language", "");
    return {};
  }
};

// GoogleTest builds a new fixture object per test, so each test starts with its own dir_ and a
// newly written file. SetUp loads nothing: a test opens path_ itself and can check the state
// before that.
class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine's types go in first, since Settings names Engine.DataAsset as its parent.
    RegisterAssetTypes();
    TypeRegistry::Register<Settings>("Game.Settings", "Engine.DataAsset");
    BundleWriter w;
    w.AddText("Assets/Config/hello.txt", "hello");
    w.AddBytes("Assets/Dll/code.bytes", RandomBytes(300));
    w.AddTexture("Assets/UI/icon.png", PngHeader(64, 32));
    // One channel at 8000 Hz with 4000 samples, which is 4000 / 8000 = 0.5 seconds of sound.
    w.AddAudio("Assets/Sound/click.wav", Wav(1, 8000, 16, 4000));
    w.AddData("Assets/Config/settings.asset", "Game.Settings", R"({"volume": 7, "language": "zh"})");
    // No class is registered under this name, so the record loads as a plain DataAsset that keeps
    // the stored name and JSON.
    w.AddData("Manifest.asset", "Unregistered.Type", R"({"dirs": []})");
    // Well-formed JSON, so the writer accepts it; the missing volume only shows when Settings
    // reads the record at load time.
    w.AddData("broken.asset", "Game.Settings", R"({"language": "en"})");
    w.AddPrefab("Assets/UI/Box.prefab", R"({"root": {"name": "Box", "children": [{"name": "Title"}]}})");
    w.AddScene("Assets/Scenes/Level.scene", R"({"objects": [{"name": "Ground"}]})");
    path_ = dir_ / "all.bundle";
    w.WriteTo(path_);
  }

  // Polls for at least five seconds before giving up. The polling also matters for the result, as
  // completion callbacks run on the thread that calls IsDone. A failed ASSERT returns from this
  // helper only, so the calling test carries on.
  template <class Op>
  static void WaitFor(Op& op) {
    for (int i = 0; i < 5000 && !op.IsDone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(op.IsDone());
  }

  // Members are destroyed in reverse order, so fresh_ goes first, while dir_ and path_ still
  // exist. It is also constructed before SetUp runs, so the type registrations come after it.
  TempDir dir_;
  std::string path_;
  vestra::test::FreshState fresh_;
};

TEST_F(BundleTest, LoadsEveryKindAsItsEngineType) {
  Bundle* b = Bundle::LoadFromFile(path_).value_or(nullptr);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->name(), "all.bundle");

  // An asset can be asked for by its file name alone or, like the icon below, by its full path.
  // The object's own name drops the extension.
  auto* text = b->LoadAsset<TextAsset>("hello.txt").value_or(nullptr);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "hello");
  EXPECT_EQ(text->name(), "hello");
  EXPECT_EQ(b->LoadAsset<TextAsset>("code.bytes").value()->bytes(), RandomBytes(300));

  auto* icon = b->LoadAsset<Texture2D>("Assets/UI/icon.png").value_or(nullptr);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width(), 64u);
  EXPECT_EQ(icon->height(), 32u);

  auto* click = b->LoadAsset<AudioClip>("click.wav").value_or(nullptr);
  ASSERT_TRUE(click);
  EXPECT_EQ(click->channels(), 1);
  EXPECT_EQ(click->frequency(), 8000u);
  EXPECT_DOUBLE_EQ(click->length(), 0.5);

  auto* settings = b->LoadAsset<Settings>("settings.asset").value_or(nullptr);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->volume, 7);
  EXPECT_EQ(settings->language, "zh");
  auto* manifest = b->LoadAsset<DataAsset>("Manifest.asset").value_or(nullptr);
  ASSERT_TRUE(manifest);
  // The class is DataAsset, but typeName still reports the name written in the bundle, so unknown
  // records can be told apart.
  EXPECT_EQ(manifest->typeName(), "Unregistered.Type");
  EXPECT_EQ(nlohmann::json::parse(manifest->json())["dirs"].size(), 0u);

  auto* box = b->LoadAsset<Prefab>("Box.prefab").value_or(nullptr);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->document()->roots().front().children.front().name, "Title");

  // "Engine.Object" or no type: the asset's own type.
  EXPECT_EQ(b->LoadAsset("hello.txt").value_or(nullptr), text);
  EXPECT_EQ(b->LoadAsset("hello.txt", TypeRegistry::Find("Engine.Object")).value_or(nullptr), text);
  // Both hello.txt and code.bytes are TextAssets: text and raw bytes share one class.
  EXPECT_EQ(b->LoadAllAssets(TypeRegistry::Of<TextAsset>()).size(), 2u);
}

TEST_F(BundleTest, MissesFailWithTheReason) {
  Bundle* b = Bundle::LoadFromFile(path_).value_or(nullptr);
  ASSERT_TRUE(b);
  // Capturing starts after the bundle is open, so the counts below cover asset loads only.
  ConsoleCapture console;
  struct Case {
    const char* name;
    const TypeInfo* type;
    std::string reason;
  };
  // The four ways to miss: no such name, a type that does not fit, a scene asked for as an asset,
  // and a base-class object asked for as a derived one. The last message names the object's class,
  // Engine.DataAsset, not the stored Unregistered.Type.
  const std::vector<Case> cases = {
      {"nothing.txt", nullptr, "no asset 'nothing.txt' in " + path_},
      {"hello.txt", TypeRegistry::Of<Texture2D>(),
       "'Assets/Config/hello.txt' in " + path_ + " is a Engine.TextAsset, not a Engine.Texture2D"},
      {"Level.scene", nullptr, "'Assets/Scenes/Level.scene' in " + path_ + " is a scene: load it through the scene manager"},
      {"Manifest.asset", TypeRegistry::Of<Settings>(),
       "'Manifest.asset' in " + path_ + " is a Engine.DataAsset, not a Game.Settings"},
  };
  for (const Case& c : cases) {
    auto miss = b->LoadAsset(c.name, c.type);
    EXPECT_FALSE(miss.ok()) << c.name;
    EXPECT_EQ(miss.error(), c.reason);
  }
  EXPECT_EQ(console.Count(), 0u);  // misses are the caller's to report

  // A record its class refuses is an error line.
  auto broken = b->LoadAsset("broken.asset", nullptr);
  EXPECT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), path_ + ": data asset 'broken' (Game.Settings): no volume");
  // The console had no lines before this load, so the full list must be this one line, with the
  // same text as the returned error.
  EXPECT_EQ(console.Lines(LogLevel::Error), std::vector<std::string>{broken.error()});
}

// The writer takes both prefabs because their JSON is well formed; component types are resolved on
// load. One type is not registered at all, the other is known but cannot be instantiated, and each
// has its own message. Component numbers count from zero.
TEST_F(BundleTest, ABrokenPrefabNamesTheBundleTheAssetAndTheFault) {
  BundleWriter w;
  w.AddPrefab("Assets/UI/Bad.prefab", R"({"root": {"name": "X", "components": [{"type": "Nope.Label"}]}})");
  w.AddPrefab("Assets/UI/Dangling.prefab",
              R"({"root": {"name": "Y", "components": [{"type": "Engine.Behaviour"}]}})");
  w.WriteTo(dir_ / "bad.bundle");
  Bundle* b = Bundle::LoadFromFile(dir_ / "bad.bundle").value_or(nullptr);
  ASSERT_TRUE(b);
  ConsoleCapture console;
  EXPECT_FALSE(b->LoadAsset<Prefab>("Bad.prefab").ok());
  EXPECT_FALSE(b->LoadAsset<Prefab>("Dangling.prefab").ok());
  EXPECT_EQ(console.Lines(LogLevel::Error),
            (std::vector<std::string>{
                dir_ / "bad.bundle" + ": Assets/UI/Bad.prefab: object 'X': component #0: unknown type 'Nope.Label'",
                dir_ / "bad.bundle" + ": Assets/UI/Dangling.prefab: object 'Y': component #0: type 'Engine.Behaviour' cannot be created"}));
}

// The JSON parser takes a NUL byte for the end of its input; what follows must not be ignored.
TEST_F(BundleTest, JsonWithTextAfterANulByteIsRefused) {
  // The length is given because a constructor taking only the pointer would stop at the NUL: 13
  // characters, the NUL, then 13 more make 27.
  const std::string data("{\"volume\": 7}\0{\"volume\": 8}", 27);
  const std::string prefab = std::string(R"({"root": {"name": "A"}})") + '\0' + "garbage";
  BundleWriter w;
  EXPECT_THROW(w.AddData("Assets/x.asset", "Game.Settings", data), BundleError);
  EXPECT_THROW(w.AddPrefab("Assets/x.prefab", prefab), BundleError);
  // A lone NUL at the end is refused too, even with nothing after it.
  EXPECT_THROW(w.AddScene("Assets/x.scene", std::string(R"({"objects": []})") + '\0'), BundleError);
  // The same check is made when an asset is created, so data that did not come through the writer
  // is also covered. Here it is a returned failure, not an exception.
  auto made = DataAsset::Create("x", "Game.Settings", data);
  EXPECT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "data asset 'x' is not a JSON document");
}

TEST_F(BundleTest, LoadingTwiceGivesTheSameLiveObject) {
  Bundle* b = Bundle::LoadFromFile(path_).value_or(nullptr);
  auto* first = b->LoadAsset<TextAsset>("hello.txt").value_or(nullptr);
  // The short name and the full path must lead to the same cached object, not to two copies.
  EXPECT_EQ(b->LoadAsset<TextAsset>("Assets/Config/hello.txt").value_or(nullptr), first);
  DestroyImmediate(first);
  // The bundle must notice that its earlier object is dead and build a new one from the stored
  // bytes instead of handing back the old pointer.
  auto* second = b->LoadAsset<TextAsset>("hello.txt").value_or(nullptr);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->IsAlive());
  EXPECT_EQ(second->text(), "hello");
}

TEST_F(BundleTest, UnloadDestroysTheBundleAndOptionallyItsObjects) {
  Bundle* keep = Bundle::LoadFromFile(path_).value_or(nullptr);
  Ref<TextAsset> kept = keep->LoadAsset<TextAsset>("hello.txt").value_or(nullptr);
  // Ref turns false once its object is destroyed, which makes it usable after Unload, when the raw
  // pointer no longer is.
  Ref<Bundle> keepRef = keep;
  keep->Unload(false);
  EXPECT_FALSE(keepRef);
  EXPECT_TRUE(kept);

  Bundle* all = Bundle::LoadFromFile(path_).value_or(nullptr);
  Ref<TextAsset> text = all->LoadAsset<TextAsset>("hello.txt").value_or(nullptr);
  Ref<Prefab> prefab = all->LoadAsset<Prefab>("Box.prefab").value_or(nullptr);
  // The first bundle left the list when it was unloaded, although the asset taken from it is still
  // alive.
  EXPECT_EQ(Bundle::GetAllLoadedBundles(), std::vector<Bundle*>{all});
  all->Unload(true);
  EXPECT_FALSE(text);
  EXPECT_FALSE(prefab);
  // This object came from the first bundle. Unload(true) destroys what its own bundle loaded, even
  // though both were opened from the same path.
  EXPECT_TRUE(kept);
  EXPECT_TRUE(Bundle::GetAllLoadedBundles().empty());
}

TEST_F(BundleTest, ScenesOfALoadedBundleLoadByNameUntilItIsUnloaded) {
  EXPECT_FALSE(SceneManager::CanLoad("Level"));
  Bundle* b = Bundle::LoadFromFile(path_).value_or(nullptr);
  EXPECT_EQ(b->GetAllScenePaths(), std::vector<std::string>{"Assets/Scenes/Level.scene"});
  EXPECT_TRUE(SceneManager::CanLoad("Level"));
  EXPECT_TRUE(SceneManager::CanLoad("Assets/Scenes/Level.scene"));
  // Scene lookup ignores case and accepts a path without its extension.
  EXPECT_TRUE(SceneManager::CanLoad("assets/scenes/level"));
  Scene* scene = SceneManager::LoadScene("Level");
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->rootCount(), 1u);
  EXPECT_EQ(scene->rootObjects()[0]->name(), "Ground");
  // Even with false, which spares loaded objects, the bundle's scene names are withdrawn.
  b->Unload(false);
  EXPECT_FALSE(SceneManager::CanLoad("Level"));
}

TEST_F(BundleTest, SynchronousFailuresWriteOneErrorLine) {
  ConsoleCapture console;
  auto missing = Bundle::LoadFromFile(dir_ / "missing.bundle", 0, 0);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), dir_ / "missing.bundle" + ": cannot open bundle (No such file or directory)");
  // The second argument is the expected CRC-32 of the bundle, with 0 meaning no check, and the
  // third is the offset in the file. The expected value appears in the message as hex without a
  // prefix.
  auto crc = Bundle::LoadFromFile(path_, 0x12345678, 0);
  EXPECT_FALSE(crc.ok());
  const std::string& error = crc.error();
  EXPECT_NE(error.find(path_ + ": CRC-32 "), std::string::npos) << error;
  EXPECT_NE(error.find("differs from the expected 12345678"), std::string::npos) << error;
  EXPECT_EQ(console.Lines(LogLevel::Error).size(), 2u);

  // The right CRC passes.
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(path_, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The checksum runs over the complete file as stored, header included.
  EXPECT_TRUE(Bundle::LoadFromFile(path_, uint32_t(crc32(0, bytes.data(), uInt(bytes.size())))).ok());
}

TEST_F(BundleTest, AnAssetWhoseBytesAreCorruptFailsAlone) {
  BundleWriter w(BundleWriter::Options{.compress = false});
  w.AddText("good.txt", "good");
  w.AddText("bad.txt", "bad!");
  auto bytes = w.ToBytes();
  // Without compression the file ends with the raw bytes of the last asset added, so this flips
  // one bit in bad.txt and nothing else. The bundle still opens, because asset contents are
  // checked when each asset is loaded.
  bytes.back() ^= 1;
  WriteFile(dir_ / "c.bundle", bytes);
  Bundle* b = Bundle::LoadFromFile(dir_ / "c.bundle").value_or(nullptr);
  ASSERT_TRUE(b);
  ConsoleCapture console;
  EXPECT_TRUE(b->LoadAsset<TextAsset>("good.txt").ok());
  EXPECT_FALSE(b->LoadAsset<TextAsset>("bad.txt").ok());
  EXPECT_EQ(console.Lines(LogLevel::Error),
            std::vector<std::string>{dir_ / "c.bundle" + ": asset 'bad.txt' is corrupt (CRC mismatch)"});
}

// Files that fail their checks are reported to the damage handler (the update layer records them
// for repair); missing files and bundles in memory are not.
TEST_F(BundleTest, DamageIsReportedWithThePathAndOffset) {
  struct Seen {
    std::string path;
    uint64_t offset;
    std::string reason;
  };
  std::mutex lock;
  std::vector<Seen> seen;
  // One of the loads below fails on a worker thread, so the handler takes the lock before touching
  // seen. It captures locals by reference and is therefore removed before they go out of scope.
  SetDamageHandler([&](const std::string& path, uint64_t offset, const std::string& reason) {
    std::lock_guard<std::mutex> hold(lock);
    seen.push_back({path, offset, reason});
  });
  ConsoleCapture quiet;
  BundleWriter w(BundleWriter::Options{.compress = false});
  w.AddText("bad.txt", "bad!");
  std::vector<uint8_t> good = w.ToBytes();
  // 100 leading bytes put the bundle at offset 100, the value passed to LoadFromFile and expected
  // in the report.
  std::vector<uint8_t> disk = RandomBytes(100);
  disk.insert(disk.end(), good.begin(), good.end());
  disk.back() ^= 1;  // the asset's bytes
  WriteFile(dir_ / "disk", disk);
  Bundle* b = Bundle::LoadFromFile(dir_ / "disk", 0, 100).value_or(nullptr);
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->LoadAsset<TextAsset>("bad.txt").ok());
  std::vector<uint8_t> table = good;
  table[kBundleHeaderSize + 2] ^= 1;  // the table
  WriteFile(dir_ / "table.bundle", table);
  EXPECT_FALSE(Bundle::LoadFromFile(dir_ / "table.bundle").ok());
  auto op = Bundle::LoadFromFileAsync(dir_ / "table.bundle", 0, 0);  // on a worker
  WaitFor(*op);
  EXPECT_FALSE(Bundle::LoadFromFile(dir_ / "missing.bundle").ok());
  EXPECT_FALSE(Bundle::LoadFromFile(dir_ / "disk", 0, 1 << 20).ok());  // past the end: cut short
  EXPECT_FALSE(Bundle::LoadFromMemory(table, "download").ok());
  SetDamageHandler(nullptr);

  std::lock_guard<std::mutex> hold(lock);
  // Four reports: the corrupt asset, the bad table loaded directly, the same table loaded
  // asynchronously, and the offset past the end. The missing file and the in-memory bundle add
  // none.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].path, dir_ / "disk");
  // The offset is where the bundle starts, not where the flipped byte lies.
  EXPECT_EQ(seen[0].offset, 100u);
  EXPECT_NE(seen[0].reason.find("asset 'bad.txt' is corrupt (CRC mismatch)"), std::string::npos) << seen[0].reason;
  EXPECT_EQ(seen[1].path, dir_ / "table.bundle");
  EXPECT_EQ(seen[2].path, dir_ / "table.bundle");
  EXPECT_EQ(seen[3].offset, uint64_t(1) << 20);
}

TEST_F(BundleTest, AsynchronousBundleLoadCompletesOnTheMainThread) {
  // Inside a larger file, as in the virtual disk.
  std::vector<uint8_t> disk = RandomBytes(1000);
  std::ifstream in(path_, std::ios::binary);
  disk.insert(disk.end(), std::istreambuf_iterator<char>(in), {});
  WriteFile(dir_ / "res", disk);

  auto op = Bundle::LoadFromFileAsync(dir_ / "res", 0, 1000);
  int calls = 0;
  std::thread::id where;
  // Set before the first IsDone call, so the completion cannot slip past. The callback runs on
  // this thread, which is why calls needs no lock.
  op->completed = [&](BundleLoadOperation& done) {
    ++calls;
    where = std::this_thread::get_id();
    EXPECT_TRUE(done.bundle());
  };
  WaitFor(*op);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(where, std::this_thread::get_id());
  ASSERT_TRUE(op->bundle());
  EXPECT_EQ(op->progress(), 1.0f);
  EXPECT_TRUE(op->error().empty());
  EXPECT_EQ(op->bundle()->LoadAsset<TextAsset>("hello.txt").value()->text(), "hello");
  // Polling a finished operation again must not repeat the callback.
  op->IsDone();
  EXPECT_EQ(calls, 1);

  // One byte too early: the header read begins with the last random byte, so the magic does not
  // match. A nonzero offset is included in the error text.
  auto bad = Bundle::LoadFromFileAsync(dir_ / "res", 0, 999);
  WaitFor(*bad);
  EXPECT_EQ(bad->bundle(), nullptr);
  EXPECT_EQ(bad->error(), dir_ / "res" + " at offset 999: not a bundle (bad magic)");
}

TEST_F(BundleTest, AsynchronousAssetLoads) {
  Bundle* b = Bundle::LoadFromFile(path_).value_or(nullptr);
  auto op = b->LoadAssetAsync("icon.png", TypeRegistry::Of<Texture2D>());
  WaitFor(*op);
  auto* icon = dynamic_cast<Texture2D*>(op->asset());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width(), 64u);
  EXPECT_EQ(b->LoadAsset<Texture2D>("icon.png").value_or(nullptr), icon);  // one object per asset

  auto miss = b->LoadAssetAsync("nothing.png");
  WaitFor(*miss);
  EXPECT_EQ(miss->asset(), nullptr);
  EXPECT_EQ(miss->error(), "no asset 'nothing.png' in " + path_);

  // The bundle is unloaded before the first poll. The operation outlives it and must still finish,
  // with no asset and a reason, or the caller would wait forever.
  auto orphan = b->LoadAssetAsync("hello.txt");
  b->Unload(true);
  WaitFor(*orphan);
  EXPECT_EQ(orphan->asset(), nullptr);
  EXPECT_EQ(orphan->error(), "the bundle was unloaded before the asset was loaded");
}

TEST_F(BundleTest, LoadsFromMemory) {
  BundleWriter w;
  w.AddText("a.txt", "from memory");
  // The second argument is only a label for a bundle without a file; it takes the place of the
  // path in error messages, as the truncated case shows.
  Bundle* b = Bundle::LoadFromMemory(w.ToBytes(), "http://127.0.0.1/a.bundle").value_or(nullptr);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->LoadAsset<TextAsset>("a.txt").value()->text(), "from memory");
  ConsoleCapture console;
  auto truncated = Bundle::LoadFromMemory({1, 2, 3}, "download");
  EXPECT_FALSE(truncated.ok());
  EXPECT_EQ(truncated.error(), "download: truncated: 3 bytes, a bundle header needs 40");
}

}  // namespace
