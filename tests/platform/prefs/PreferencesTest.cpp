/*
 * Exercises a static key-value store through the file behind it. Tests set values, make the store
 * read its file again, and compare what comes back. Others plant broken files, block the temporary
 * file, or move the writable data directory, and look at the console lines, the files on disk and
 * the answers. The store's state is shared by the whole process, so each test starts by pointing
 * it at a temporary directory of its own.
 */
#include "vestra/platform/assets/Places.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/prefs/Preferences.h"
#include "tests/support/FreshState.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <limits>

using platform::engine::ConsoleCapture;
using platform::engine::LogLevel;
using platform::prefs::Preferences;
using vestra::test::TempDir;

namespace {

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override { Preferences::SetDirectory(dir.path()); }
  // Forgets what is in memory and reads the store back from its file.
  void Reload() { Preferences::SetDirectory(dir.path()); }
  // Declared before the state guard, so it is destroyed after it: the temporary directory is still
  // there while the guard restores the defaults.
  TempDir dir;
  vestra::test::FreshState fresh;  // the default directory again
};

}  // namespace

TEST_F(PreferencesTest, ValuesSurviveAReload) {
  Preferences::SetString("Vestra.Core.Localization.language", "zh-cn");
  Preferences::SetString("中文键", "简体中文 \"quoted\"\n");
  Preferences::SetInt("min", std::numeric_limits<int32_t>::min());
  Preferences::SetInt("max", std::numeric_limits<int32_t>::max());
  Preferences::SetFloat("tenth", 0.1f);
  Preferences::SetFloat("whole", 3.0f);
  // JSON has no number for NaN or infinity, so these two show that the store still brings them
  // back as floats.
  Preferences::SetFloat("nan", NAN);
  Preferences::SetFloat("-inf", -INFINITY);
  Reload();
  EXPECT_EQ(Preferences::GetString("Vestra.Core.Localization.language"), "zh-cn");
  EXPECT_EQ(Preferences::GetString("中文键"), "简体中文 \"quoted\"\n");
  EXPECT_EQ(Preferences::GetInt("min"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(Preferences::GetInt("max"), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(Preferences::GetFloat("tenth"), 0.1f);
  EXPECT_EQ(Preferences::GetFloat("whole"), 3.0f);  // stays a float, not an int
  EXPECT_TRUE(std::isnan(Preferences::GetFloat("nan")));
  EXPECT_EQ(Preferences::GetFloat("-inf"), -INFINITY);
  // A default-made iterator marks the end, so the distance counts the directory's entries; the
  // single one is the store itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
}

TEST_F(PreferencesTest, MissingKeysAndOtherKindsAnswerTheFallback) {
  Preferences::SetInt("count", 7);
  Preferences::SetString("name", "x");
  EXPECT_EQ(Preferences::GetString("nothing", "fallback"), "fallback");
  EXPECT_EQ(Preferences::GetString("count", "fallback"), "fallback");
  // Kinds are not converted into each other: the integer 7 is not answered as 7.0f, the caller
  // gets 2.5f.
  EXPECT_EQ(Preferences::GetFloat("count", 2.5f), 2.5f);
  EXPECT_EQ(Preferences::GetInt("name", -1), -1);
  EXPECT_TRUE(Preferences::HasKey("count"));
  EXPECT_FALSE(Preferences::HasKey("nothing"));
  Preferences::SetString("count", "now text");  // a key changes kind when set again
  EXPECT_EQ(Preferences::GetString("count"), "now text");
  EXPECT_EQ(Preferences::GetInt("count", -1), -1);
}

TEST_F(PreferencesTest, DeletionsArePersisted) {
  Preferences::SetInt("a", 1);
  Preferences::SetInt("b", 2);
  Preferences::DeleteKey("a");
  Reload();
  // No Save is called before the reload, so the deletion itself must have written the file.
  EXPECT_EQ(Preferences::Keys(), std::vector<std::string>{"b"});
  Preferences::DeleteAll();
  Reload();
  EXPECT_TRUE(Preferences::Keys().empty());
}

TEST_F(PreferencesTest, UnreadableStoreIsSetAsideAndReplaced) {
  // The inputs are a cut-off document, a wrong top level, a value of an unsupported kind, bytes
  // that are not UTF-8, and a complete document followed by a zero byte and more text. The last
  // needs its explicit length, because a C string would end at the zero and look valid.
  for (std::string bad : std::vector<std::string>{"{\"values\": {\"a\": 1", "[1, 2]", "{\"values\": {\"a\": [1]}}", "\xff\xfe",
                                                  std::string("{\"values\": {\"b\": 2}}\0garbage", 29)}) {
    SCOPED_TRACE(bad);
    dir.Write("preferences.json", bad);
    // Made anew in each round and before the reload, so it catches the warning whether the file is
    // read at once or on the first Get, and the count of one belongs to this input alone.
    ConsoleCapture capture;
    Reload();
    EXPECT_EQ(Preferences::GetInt("a", -1), -1);
    ASSERT_EQ(capture.Lines(LogLevel::Warning).size(), 1u);
    EXPECT_NE(capture.Lines(LogLevel::Warning)[0].find((dir / "preferences.json").string()), std::string::npos);
    // The unreadable bytes are kept under this name unchanged. Each round compares them with its
    // own input, so a later bad file must take the place of the earlier one.
    EXPECT_EQ(dir.Read("preferences.json.corrupt"), bad);
    Preferences::SetInt("a", 5);
    Reload();
    EXPECT_EQ(Preferences::GetInt("a"), 5);
  }
}

TEST_F(PreferencesTest, FailedWriteKeepsTheOldStore) {
  Preferences::SetString("k", "old");
  std::string before = dir.Read("preferences.json");
  // The store writes to a temporary name that carries the process id. A directory under exactly
  // that name stops a file from being opened there, which forces the write to fail.
  const std::string temp = "preferences.json." + std::to_string(::getpid()) + ".tmp";
  std::filesystem::create_directory(dir / temp);  // the temporary file cannot be made
  ConsoleCapture capture;
  Preferences::SetString("k", "new");
  EXPECT_EQ(Preferences::GetString("k"), "new");  // kept in memory
  ASSERT_EQ(capture.Lines(LogLevel::Error).size(), 1u);
  EXPECT_NE(capture.Lines(LogLevel::Error)[0].find("preferences.json"), std::string::npos);
  EXPECT_EQ(dir.Read("preferences.json"), before);
  std::filesystem::remove(dir / temp);
  // With the obstacle gone, an explicit save writes what memory still holds; the reload then
  // proves that "new" came from the file.
  EXPECT_TRUE(Preferences::Save());
  Reload();
  EXPECT_EQ(Preferences::GetString("k"), "new");
}

TEST_F(PreferencesTest, DefaultStoreFollowsTheWritableDataDirectory) {
  TempDir first, second;
  // An empty path gives up the fixture's directory and returns to the default, which is looked up
  // from Places.
  Preferences::SetDirectory({});
  platform::assets::Places::SetWritableDataPath(first.path().string());
  Preferences::SetString("Vestra.Core.Localization.language", "en");
  EXPECT_TRUE(first.Exists("preferences.json"));
  platform::assets::Places::SetWritableDataPath(second.path().string());
  // The second directory has no store yet, so the value in memory from the first must not leak
  // through; going back to the first finds "en" again.
  EXPECT_EQ(Preferences::GetString("Vestra.Core.Localization.language", "none"), "none");
  platform::assets::Places::SetWritableDataPath(first.path().string());
  EXPECT_EQ(Preferences::GetString("Vestra.Core.Localization.language", "none"), "en");
  // Places is shared by the process, so it is put back before the two temporary directories go.
  platform::assets::Places::Reset();
}
