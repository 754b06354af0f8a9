// The manifest index's table of names (resources/ViewTable.h): found by name, replaced in place,
// the same through its growth from a few entries to tens of thousands.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "vestra/resources/ViewTable.h"

namespace {

TEST(ViewTable, FindsReplacesAndGrows) {
  std::deque<std::string> names;  // the text the keys view
  Tessel::ViewTable<int> table;
  EXPECT_EQ(table.find("a"), nullptr);  // empty, nothing reserved
  for (int i = 0; i < 30000; ++i) table.insert_or_assign(names.emplace_back("Assets/c" + std::to_string(i)), i);
  EXPECT_EQ(table.size(), 30000u);
  for (int i = 0; i < 30000; i += 7) {
    const int* found = table.find("Assets/c" + std::to_string(i));
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(*found, i);
  }
  EXPECT_EQ(table.find("Assets/c30000"), nullptr);
  EXPECT_EQ(table.find("Assets/c"), nullptr);
  EXPECT_EQ(table.find(""), nullptr);

  // A name again: its value is replaced, its place and the count stay, whichever text it views.
  const std::string again = "Assets/c5";
  table.insert_or_assign(again, -5);
  EXPECT_EQ(table.size(), 30000u);
  EXPECT_EQ(*table.find("Assets/c5"), -5);
  EXPECT_EQ(table.entries()[5].second, -5);
  EXPECT_EQ(table.entries()[5].first.data(), names[5].data());

  table.clear();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.find("Assets/c1"), nullptr);
  table.reserve(4);
  table.insert_or_assign("x", 1);
  EXPECT_EQ(*table.find("x"), 1);
}

}  // namespace
