// SPDX-License-Identifier: GPL-3.0-or-later
#include "rack/ears_first.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using rack::Refusal;

// One sample of a quiet block replaced, on either side, and the verdict on the block.
TEST(EarsFirst, ABlockIsRefusedForOneSampleNotFiniteOrBeyondPlus24Dbfs) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    float sample;
    Refusal verdict;
  } cases[] = {
      {1.0f, Refusal::kNone},        {-15.8f, Refusal::kNone},       {15.9f, Refusal::kBeyondFullScale},
      {-1e9f, Refusal::kBeyondFullScale}, {nan, Refusal::kNotFinite}, {-inf, Refusal::kNotFinite},
      {inf, Refusal::kNotFinite},
  };
  for (const auto& c : cases) {
    for (int side = 0; side < 2; ++side) {
      std::vector<float> left(512, 0.25f), right(512, -0.25f);
      (side == 0 ? left : right)[511] = c.sample;
      EXPECT_EQ(rack::CheckBlock(left.data(), right.data(), 512), c.verdict) << c.sample << " side " << side;
    }
  }
  // Not finite outweighs too loud, whichever side says which.
  std::vector<float> left(512, 100.0f), right(512, nan);
  EXPECT_EQ(rack::CheckBlock(left.data(), right.data(), 512), Refusal::kNotFinite);
}

}  // namespace
