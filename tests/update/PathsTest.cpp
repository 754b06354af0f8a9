#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "vestra/update/Paths.h"

namespace {

namespace fs = std::filesystem;

std::string Numbered(int i) {
  std::string name = "n";
  name += std::to_string(i);
  return name;
}

struct Case {
  std::string name;
  int64_t length;  // -1: no regular file there
};

// FileLengths answers as one lookup per name would, whether it reads the directories (names
// gathered in few of them) or looks the names up one by one (names spread over many).
void ExpectLengths(const fs::path& root, const std::vector<Case>& cases) {
  std::vector<std::string> names;
  for (const Case& c : cases) names.push_back(c.name);
  const std::vector<int64_t> lengths = Tessel::Paths::FileLengths(root.string(), names);
  ASSERT_EQ(lengths.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(lengths[i], cases[i].length) << cases[i].name;
}

TEST(PathsFileLengths, AnswersAsALookupPerNameWould) {
  vestra::test::TempDir dir;
  dir.Write("a.bundle", "abc");
  dir.Write("empty.bundle", "");
  dir.Write("ui/b.bundle", "12345");
  fs::create_directories(dir / "folder.bundle");
  fs::create_symlink(dir / "a.bundle", dir / "link.bundle");
  const std::vector<Case> cases = {
      {"a.bundle", 3},       {"empty.bundle", 0},    {"missing.bundle", -1}, {"ui/b.bundle", 5},
      {"ui/missing", -1},    {"gone/c.bundle", -1},  {"folder.bundle", -1},  {"link.bundle", 3},
      {"A.BUNDLE", -1},      {"ui", -1},
  };
  // Gathered: many names in few directories (the directories are read).
  std::vector<Case> gathered = cases;
  for (int i = 0; i < 40; ++i) gathered.push_back({Numbered(i), -1});
  ExpectLengths(dir.path(), gathered);
  // Spread: a directory per name or so (the names are looked up one by one).
  ExpectLengths(dir.path(), cases);
  // A directory that is not there: nothing below it exists.
  std::vector<Case> none;
  for (int i = 0; i < 10; ++i) none.push_back({Numbered(i), -1});
  ExpectLengths(dir / "not-there", none);
}

}  // namespace
