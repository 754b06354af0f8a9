#include "vestra/update/Repair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"
#include "vestra/platform/engine/Console.h"

namespace {

namespace fs = std::filesystem;
using Tessel::Repair;

// Runs in `dir` for its lifetime: the data directory is named relative to it.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir) : before_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(before_); }

 private:
  fs::path before_;
};

// The list is kept by one spelling of each path: a start that names the data directory
// relatively and one that names it absolutely (or with "./" and a trailing "/") record and find
// the same entries, so a relative --data neither loses a report nor drops the list unrepaired.
TEST(RepairTest, TheListDoesNotDependOnHowTheDataDirectoryIsSpelled) {
  vestra::test::TempDir dir;
  fs::create_directories(dir / "data/DLC");
  InDirectory here(dir.path());
  platform::engine::ConsoleCapture quiet;
  const std::string absolute = (fs::current_path() / "data/DLC").string();
  struct Case {
    const char* what;
    std::string recordedIn, reported, readIn;
  } cases[] = {
      {"relative directory, absolute report", "data/DLC", absolute + "/res", absolute},
      {"absolute directory, relative report", absolute + "/", "data/DLC/res", "./data/DLC"},
      {"relative both, read back absolutely", "./data/DLC/", "data/DLC/./res", absolute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Repair::SetDirectory(c.recordedIn);
    Repair::Clear();
    Repair::Report(c.reported, 42, "CRC mismatch");
    Repair::Report(absolute + "/res", 42, "CRC mismatch");  // the same file and offset: said once
    Repair::SetDirectory(c.readIn);
    const auto damaged = Repair::Damaged();
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(damaged[0].path, absolute + "/res");
    EXPECT_EQ(damaged[0].path, Repair::Normalize(c.reported));
    EXPECT_EQ(damaged[0].offset, 42u);
    EXPECT_EQ(damaged[0].reason, "CRC mismatch");
  }
  Repair::Clear();
  Repair::SetDirectory("");
}

}  // namespace
