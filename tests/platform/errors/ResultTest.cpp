// Result: a value or the text of what went wrong, and value() of a failure as a caller's bug.
#include "vestra/platform/errors/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using platform::errors::BadResultAccess;
using platform::errors::Failure;
using platform::errors::Result;

// Shows both ways to fill a Result by plain return: a Failure for odd input, the value otherwise.
// Half(8) holds 4 and Half(7) holds "odd: 7".
Result<int> Half(int n) {
  if (n % 2 != 0) return Failure{"odd: " + std::to_string(n)};
  return n / 2;
}

Result<void> Even(int n) {
  if (n % 2 != 0) return Failure{"odd"};
  return {};
}

TEST(Result, HoldsTheValueOrTheError) {
  auto half = Half(8);
  ASSERT_TRUE(half.ok());
  EXPECT_EQ(half.value(), 4);
  // A success answers error() with an empty text. Since a failure may be empty too, only ok()
  // tells the two apart.
  EXPECT_EQ(half.error(), "");
  EXPECT_EQ(half.value_or(-1), 4);

  auto odd = Half(7);
  EXPECT_FALSE(odd.ok());
  EXPECT_EQ(odd.error(), "odd: 7");
  EXPECT_EQ(odd.value_or(-1), -1);

  // A failure with an empty text is still a failure.
  Result<int> empty = Failure{""};
  EXPECT_FALSE(empty.ok());

  // A text as the value is no failure.
  Result<std::string> text = std::string("fine");
  EXPECT_TRUE(text.ok());
  EXPECT_EQ(text.value(), "fine");
}

TEST(Result, ValueOfAFailureThrowsWithTheError) {
  auto odd = Half(3);
  try {
    (void)odd.value();
    // Reached only if value() returned; without it a missing throw would let the test pass.
    FAIL() << "no exception";
  } catch (const BadResultAccess& e) {
    EXPECT_STREQ(e.what(), "value() of a failed result: odd: 3");
  }
  EXPECT_THROW(Even(1).value(), BadResultAccess);
  EXPECT_NO_THROW(Even(2).value());
}

TEST(Result, VoidAndOtherErrorTypes) {
  EXPECT_TRUE(Even(2).ok());
  EXPECT_FALSE(Even(3).ok());
  EXPECT_EQ(Even(3).error(), "odd");

  // An error type that is not text. BadResultAccess then has nothing to append, so its message
  // ends after "failed result", unlike the string case above.
  struct Refusal {
    std::string reason, advice;
  };
  Result<void, Refusal> refused = Failure{Refusal{"too old", "publish a newer one"}};
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().advice, "publish a newer one");
  Result<void, Refusal> accepted;
  EXPECT_TRUE(accepted.ok());
  // A success holds a default-made error, so reading reason is allowed and gives an empty string.
  EXPECT_EQ(accepted.error().reason, "");
  try {
    refused.value();
    FAIL() << "no exception";
  } catch (const BadResultAccess& e) {
    EXPECT_STREQ(e.what(), "value() of a failed result");
  }
}

TEST(Result, MovesItsValueOut) {
  Result<std::unique_ptr<int>> owned = std::make_unique<int>(5);
  // unique_ptr cannot be copied, so this compiles only if value() on an rvalue moves the content
  // out; value_or below has the same need.
  std::unique_ptr<int> taken = std::move(owned).value();
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, 5);
  Result<std::unique_ptr<int>> failed = Failure{"none"};
  EXPECT_EQ(std::move(failed).value_or(nullptr), nullptr);
}

}  // namespace
