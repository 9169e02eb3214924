// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>

namespace {

// Leading whitespace and one sign are skipped, and reading stops at the first non-digit. Text
// without digits gives 0, and values past the int range clamp to its limits.
TEST(ReadNumberTest, ReadsLikeAtoi) {
  const std::pair<const char*, int> cases[] = {
      {"5", 5},       {"  42", 42},     {"-7", -7},       {"+3", 3},     {"12abc", 12},
      {"abc", 0},     {"", 0},          {"- 3", 0},       {"0", 0},      {"\t9", 9},
      {"99999999999", 2147483647},      {"-99999999999", -2147483647 - 1},
  };
  for (auto [text, expected] : cases) EXPECT_EQ(common::ReadNumber(text), expected) << text;
}

// The whole text must be an optional sign followed by digits, with no spaces. A number that is too
// long clamps, so one past INT64_MAX still reads as INT64_MAX.
TEST(ReadWholeNumberTest, TakesOnlyASignAndDigitsAndClampsLongOnes) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"5", 5},
      {"+3", 3},
      {"-7", -7},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-99999999999999999999999", INT64_MIN},
      {"12abc", std::nullopt},
      {" 4", std::nullopt},
      {"4 ", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"1.0", std::nullopt},
  };
  for (auto [text, expected] : cases) EXPECT_EQ(common::ReadWholeNumber(text), expected) << text;
}

// Fractions truncate toward zero, so 12.9 gives 12 and -3.5 gives -3. NaN gives 0 and values out
// of range saturate; ClampToFloat saturates at FLT_MAX rather than reaching infinity.
TEST(ClampTest, NumbersFromPeersFitBeforeTheyAreConverted) {
  const std::pair<double, int> cases[] = {
      {1e300, 2147483647}, {-1e300, -2147483647 - 1}, {2147483648.0, 2147483647},
      {12.9, 12},          {-3.5, -3},                {std::nan(""), 0},
  };
  for (auto [value, expected] : cases) EXPECT_EQ(common::ClampToInt(value), expected) << value;
  EXPECT_EQ(common::ClampToFloat(1e300), FLT_MAX);
  EXPECT_EQ(common::ClampToFloat(-1e300), -FLT_MAX);
  EXPECT_EQ(common::ClampToFloat(75.5), 75.5f);
}

TEST(TextTest, ComparesIgnoringCase) {
  EXPECT_TRUE(common::EqualsIgnoringCase("GPT-4.1", "gpt-4.1"));
  // A prefix does not compare equal, and ToLowerAscii leaves digits and the hyphen as they are.
  EXPECT_FALSE(common::EqualsIgnoringCase("gpt", "gpt-4"));
  EXPECT_EQ(common::ToLowerAscii("AbC-1"), "abc-1");
}

}  // namespace
