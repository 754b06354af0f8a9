// The resource tests' temporary directory is the shared one of tests/support.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"

namespace testing::resources {

using vestra::test::TempDir;

inline void WriteText(const std::filesystem::path& file, const std::string& text) {
  vestra::test::WriteFile(file, text);
}

}  // namespace testing::resources
