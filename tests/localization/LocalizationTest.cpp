// The localization table: the file format's split and cleaning, the languages (saved, device,
// fallback), the markers, lines that break the table's rules, and LocalizedText.
#include <gtest/gtest.h>

#include <cstdlib>

#include "vestra/localization/Localization.h"
#include "vestra/localization/LocalizedText.h"
#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/prefs/Preferences.h"
#include "vestra/resources/AssetMgr.h"
#include "vestra/resources/Assets.h"
#include "tests/support/FreshState.h"
#include "tests/support/TempDir.h"

using platform::engine::ConsoleCapture;
using platform::engine::Engine;
using platform::engine::LogLevel;
using platform::prefs::Preferences;
using Vestra::Core::Localization;
using Strings = std::vector<std::string>;

namespace {

// Prefix of the framework's error lines; Errors filters by it, and the expected messages are built
// from it.
constexpr const char* kError = "<color=#db4259>[Vestra Error]</color> ";

class LocalizationTable : public ::testing::Test {
 protected:
  void SetUp() override {
    Preferences::SetDirectory(dir.path());
    Preferences::DeleteAll();
    Tessel::Assets::runtimeMode = false;
    Tessel::Assets::loadDelegate = [this](const std::string& path, Tessel::AssetType) -> platform::engine::Object* {
      ++loads;
      if (path != "Localization.csv" || !table) return nullptr;
      return platform::engine::NewObject<platform::assets::TextAsset>("Localization", std::vector<std::uint8_t>(table->begin(), table->end()));
    };
    Device("zh_CN.UTF-8");
  }
  void TearDown() override { unsetenv("LC_ALL"); }
  static void Device(const char* locale) { setenv("LC_ALL", locale, 1); }
  std::string Saved() { return Preferences::GetString(Localization::LanguageKey, "<none>"); }
  // The framework's error lines (the resource library's own console lines left aside).
  static Strings Errors(const ConsoleCapture& capture) {
    Strings out;
    for (const auto& line : capture.Lines(LogLevel::Error))
      if (line.rfind(kError, 0) == 0 && line.find("Error when loading") == std::string::npos) out.push_back(line);
    return out;
  }

  vestra::test::TempDir dir;
  std::optional<std::string> table = std::string(
      "key,zh-cn,EN-US\n"
      "hello,你好,Hello\n"
      "quoted,\"你好, \"\"世界\"\"\",\"a, \"\"b\"\"\"\n"
      "inner,a\"\"b,c\"\"d\n"
      "spaces, 前 , pre \n");
  int loads = 0;
  vestra::test::FreshState fresh;  // last: the load delegate is cleared before what it reads goes
};

}  // namespace

TEST(LocalizationFormat, LinesAndCellsSplitAsTheTableSays) {
  struct Case {
    std::string text;
    Strings lines;
  };
  // A carriage return, a line feed and the pair each end one line. An empty line in the middle is
  // kept, so later line numbers stay right, but a final line break adds no empty line.
  for (const Case& c : std::vector<Case>{{"a\nb", {"a", "b"}},
                                         {"a\r\nb\r\n", {"a", "b"}},
                                         {"a\rb\n\nc", {"a", "b", "", "c"}},
                                         {"", {}},
                                         {"only", {"only"}}}) {
    auto lines = Vestra::Core::SplitLines(c.text);
    EXPECT_EQ(Strings(lines.begin(), lines.end()), c.lines) << c.text;
  }
  struct Cells {
    std::string line;
    Strings cells;
  };
  // In each of these rows a comma separates cells just where an even number of quotes follows it.
  // In the last row the first comma has one quote after it and stays in the cell, while the second
  // has none and splits. Quotes remain in the cells at this stage.
  for (const Cells& c : std::vector<Cells>{{"a,b,c", {"a", "b", "c"}},
                                           {R"(k,"x, ""y""",z)", {"k", R"("x, ""y""")", "z"}},
                                           {"a,,b,", {"a", "", "b", ""}},
                                           {R"(a,b"",c)", {"a", R"(b"")", "c"}},
                                           {R"(a,"b,c)", {R"(a,"b)", "c"}}}) {
    auto cells = Vestra::Core::SplitCells(c.line);
    EXPECT_EQ(Strings(cells.begin(), cells.end()), c.cells) << c.line;
  }
  // Cleaning removes one enclosing pair of quotes, then halves the doubled ones inside. A cell of
  // just two quotes is therefore empty, not a single quote.
  EXPECT_EQ(Localization::_getExactValue(R"("x, ""y""")"), R"(x, "y")");
  EXPECT_EQ(Localization::_getExactValue(R"(a""b)"), R"(a"b)");
  EXPECT_EQ(Localization::_getExactValue(R"("")"), "");
  EXPECT_EQ(Localization::_getExactValue(" x "), " x ");
}

TEST_F(LocalizationTable, TheHeaderNamesTheLanguagesAndCellsAreCleaned) {
  Localization::Init();
  EXPECT_EQ(Localization::Languages(), (Strings{"zh-cn", "en-us"}));
  EXPECT_EQ(Localization::CurrentLanguage(), "zh-cn");
  EXPECT_EQ(Localization::GetString("hello"), "你好");
  EXPECT_EQ(Localization::GetString("quoted"), R"(你好, "世界")");
  EXPECT_EQ(Localization::GetString("inner"), R"(a"b)");
  EXPECT_EQ(Localization::GetString("spaces"), " 前 ") << "nothing is trimmed";
  EXPECT_EQ(Localization::GetString("missing"), "[invalid key: missing]");
  // The name is accepted in any case; the header's capitals were already lowered when the table
  // was read.
  Localization::ChangeLanguage("EN-US");
  EXPECT_EQ(Localization::GetString("quoted"), R"(a, "b")");
  EXPECT_EQ(Localization::GetString("key"), "[invalid key: key]") << "the header is no entry";
}

TEST_F(LocalizationTable, TheSavedLanguageWinsOverTheDevice) {
  Preferences::SetString(Localization::LanguageKey, "EN-US");
  // French is not in the table, so if the device's language won, the answer would be the Chinese
  // fallback and not Hello.
  Device("fr_FR.UTF-8");
  EXPECT_EQ(Localization::GetString("hello"), "Hello");
  EXPECT_EQ(Localization::CurrentLanguage(), "en-us");
  // The saved name is written back in lower case.
  EXPECT_EQ(Saved(), "en-us");
}

// en-gb is not a column, but it shares "en" with en-us. That is enough to prevent the fallback to
// Chinese, so lookups return the marker, en-gb is saved and no error is logged, unlike fr-fr in
// the next test.
TEST_F(LocalizationTable, ALanguageWithTheSamePrefixAnswersTheInvalidLanguageMarker) {
  Device("en_GB.UTF-8");
  ConsoleCapture capture;
  EXPECT_EQ(Localization::GetString("hello"), "[invalid language: en-gb]");
  EXPECT_EQ(Localization::GetString("quoted"), "[invalid language: en-gb]");
  EXPECT_EQ(Saved(), "en-gb");
  EXPECT_TRUE(Errors(capture).empty());
}

TEST_F(LocalizationTable, AnUnknownLanguageFallsBackToChineseSavesItAndRefreshesTheTexts) {
  Device("fr_FR.UTF-8");
  auto* label = platform::engine::SceneObject::Create("Label");
  auto* text = label->AddComponent<platform::ui::Text>();
  auto* lt = label->AddComponent<Vestra::Core::LocalizedText>();
  lt->key = "hello";
  Engine::RunFrames(1, 0.02);  // starts it: registered, the text comes 100 ms later
  ConsoleCapture capture;
  // The first lookup reads the table, finds no language starting with fr, and switches to zh-cn
  // before it answers.
  EXPECT_EQ(Localization::GetString("hello"), "你好");
  EXPECT_EQ(Errors(capture), Strings{std::string(kError) + "不存在语言fr-fr，自动替换为zh-cn"});
  EXPECT_EQ(Saved(), "zh-cn");
  EXPECT_EQ(Localization::GetString("hello"), "你好");
  EXPECT_EQ(Errors(capture).size(), 1u) << "later calls answer directly";
  // Ten frames of 20 ms are 200 ms, past the text's 100 ms delay.
  Engine::RunFrames(10, 0.02);
  EXPECT_EQ(text->text, "你好");
}

TEST_F(LocalizationTable, ChangeLanguageBeforeInitOnlySetsAndSaves) {
  auto* label = platform::engine::SceneObject::Create("Label");
  label->SetActive(false);  // its text does not start by itself
  auto* text = label->AddComponent<platform::ui::Text>();
  auto* lt = label->AddComponent<Vestra::Core::LocalizedText>();
  lt->text = text;
  // Registered by hand, since an inactive component has not started and would not have registered
  // itself. A refresh by ChangeLanguage would therefore reach it and cause a load.
  Localization::AddText(lt);
  Localization::ChangeLanguage("EN-US");
  EXPECT_EQ(Localization::CurrentLanguage(), "en-us");
  EXPECT_EQ(Saved(), "en-us");
  label->SetActive(true);
  Engine::RunFrames(10, 0.02);
  EXPECT_EQ(loads, 1) << "read once, by the text's own start, not by a refresh";
  // No key was set, so the marker shows an empty one; it also shows that the lookup really ran.
  EXPECT_EQ(text->text, "[invalid key: ]");
}

// The languages are known but have no entries, so the marker names the key. With no table at all,
// as in the next test, it names the language.
TEST_F(LocalizationTable, AHeaderOnlyFileGivesEveryLanguageAnEmptyMap) {
  table = "key,zh-cn,en-us\n";
  EXPECT_EQ(Localization::GetString("hello"), "[invalid key: hello]");
  Localization::ChangeLanguage("en-us");
  EXPECT_EQ(Localization::GetString("hello"), "[invalid key: hello]");
}

TEST_F(LocalizationTable, AMissingTableIsReportedAndLeavesTheTableEmpty) {
  table.reset();
  ConsoleCapture capture;
  EXPECT_EQ(Localization::GetString("hello"), "[invalid language: zh-cn]");
  EXPECT_EQ(Errors(capture), Strings{std::string(kError) + "Localization模块无效，因为没有获取到表格文件"});
  // The failed read is remembered: the counter stays at one load for two lookups.
  EXPECT_EQ(Localization::GetString("hello"), "[invalid language: zh-cn]") << "not read again";
  EXPECT_EQ(loads, 1);
}

TEST_F(LocalizationTable, LinesThatBreakTheRulesAreLeftOutWithAnErrorNamingThem) {
  // ZH-CN repeats the second column in capitals and the final comma makes a fifth, nameless
  // column. Both are left out, yet they still count when a line's cells are compared with the
  // header, so good lines here need five cells.
  table = "key,zh-cn,en-us,ZH-CN,\n"
          "a,甲,A,x,y\n"
          "short,only\n"
          "empty,,E,x,y\n"
          "lone,\",L,x,y\n"  // the lone quote joins two cells: a short line
          "a,again,AGAIN,x,y\n"
          "b,乙,B,x,y\n";
  ConsoleCapture capture;
  Localization::Init();
  // Lines are numbered from 1 with the header as the first, and the errors come in file order. A
  // bad line costs only itself.
  EXPECT_EQ(Errors(capture),
            (Strings{std::string(kError) + "Localization.csv line 1: the language zh-cn is named twice; column 4 is left out",
                     std::string(kError) + "Localization.csv line 1: column 5 names no language; the column is left out",
                     std::string(kError) + "Localization.csv line 3: it has 2 cells, the header 5; the line is left out",
                     std::string(kError) + "Localization.csv line 4: cell 2 is empty; the line is left out",
                     std::string(kError) + "Localization.csv line 5: it has 4 cells, the header 5; the line is left out",
                     std::string(kError) + "Localization.csv line 6: the key a is there already; the line is left out"}));
  EXPECT_EQ(Localization::Languages(), (Strings{"zh-cn", "en-us"}));
  EXPECT_EQ(Localization::GetString("a"), "甲") << "the first line of a key stays";
  EXPECT_EQ(Localization::GetString("b"), "乙") << "the rest loads";
  EXPECT_EQ(Localization::GetString("short"), "[invalid key: short]");
}

TEST_F(LocalizationTable, ALocalizedTextShowsItsKeyAHundredMillisecondsAfterItStarts) {
  auto* label = platform::engine::SceneObject::Create("Label");
  auto* text = label->AddComponent<platform::ui::Text>();
  auto* lt = label->AddComponent<Vestra::Core::LocalizedText>();
  lt->key = "hello";
  // Time is counted in 20 ms frames: the first one starts the component, four make 80 ms and must
  // still show nothing, nine make 180 ms and must show the text.
  Engine::RunFrames(1, 0.02);
  // The component found the Text on its own scene object; the test did not assign it.
  EXPECT_EQ(lt->text.Get(), text);
  Engine::RunFrames(3, 0.02);
  EXPECT_EQ(text->text, "") << "not before 100 ms";
  Engine::RunFrames(5, 0.02);
  EXPECT_EQ(text->text, "你好");
  Localization::ChangeLanguage("en-us");
  Engine::RunFrames(10, 0.02);
  EXPECT_EQ(text->text, "Hello") << "a language change refreshes it";
  platform::engine::DestroyImmediate(label);
  Localization::ChangeLanguage("zh-cn");  // a destroyed text is skipped
  // Runs past the delay, so that a refresh still waiting for the destroyed label would come due
  // here.
  Engine::RunFrames(10, 0.02);
}

TEST(LocalizationCulture, TheEnvironmentsLocaleIsTheDeviceCulture) {
  struct Case {
    const char* all;
    const char* lang;
    std::string culture;
  };
  // The encoding after the dot and the modifier after the @ are cut off, and the underscore
  // becomes a hyphen. LC_ALL decides when it is set: with "C" there the culture is empty, even
  // though LANG names French.
  for (const Case& c : std::vector<Case>{{"en_GB.UTF-8", nullptr, "en-GB"},
                                         {nullptr, "fr_FR", "fr-FR"},
                                         {"de_DE@euro", nullptr, "de-DE"},
                                         {"C", "fr_FR", ""},
                                         {nullptr, nullptr, ""}}) {
    c.all ? setenv("LC_ALL", c.all, 1) : unsetenv("LC_ALL");
    // LC_MESSAGES ranks between the other two, so a value from the machine could hide LANG.
    unsetenv("LC_MESSAGES");
    c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
    EXPECT_EQ(Localization::DeviceCulture(), c.culture) << (c.all ? c.all : "") << " " << (c.lang ? c.lang : "");
  }
  unsetenv("LC_ALL");
}
