// SPDX-License-Identifier: GPL-3.0-or-later
// A signal's long-term spectrum, level over time, peak and RMS, on sines whose values are
// known: one at half scale and the same 6 dB lower, as a gain after it would make it.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/signal_look.h"

namespace {

audio::SignalLook LookAtSine(double amplitude, double hertz, double seconds, size_t tailFrames = 0) {
  audio::SignalAnalysis analysis;
  const size_t frames = static_cast<size_t>(seconds * 48000);
  std::vector<float> block(2 * 512);
  for (size_t at = 0; at < frames; at += 512) {
    const size_t count = std::min<size_t>(512, frames - at);
    for (size_t i = 0; i < count; ++i)
      block[2 * i] = block[2 * i + 1] = float(amplitude * std::sin(2 * std::numbers::pi * hertz * double(at + i) / 48000));
    analysis.Add(block.data(), count);
  }
  std::vector<float> silence(2 * tailFrames, 0.0f);
  analysis.Add(silence.data(), tailFrames, false);
  return analysis.Finish();
}

size_t BandOf(const audio::SignalLook& look, double hertz) {
  size_t best = 0;
  for (size_t i = 0; i < look.hertz.size(); ++i)
    if (std::fabs(std::log(look.hertz[i] / hertz)) < std::fabs(std::log(look.hertz[best] / hertz))) best = i;
  return best;
}

TEST(SignalLookTest, ASineReadsItsLevelAndHalfOfItReadsSixDecibelsLower) {
  const audio::SignalLook before = LookAtSine(0.5, 1000, 1), after = LookAtSine(0.25, 1000, 1, 48000);
  EXPECT_NEAR(before.peak, -6.02, 0.01);
  EXPECT_NEAR(before.rms, -9.03, 0.01);
  EXPECT_NEAR(after.peak, -12.04, 0.01);
  EXPECT_NEAR(after.rms, -15.05, 0.01);  // the silent tail does not count
  const size_t band = BandOf(before, 1000);
  EXPECT_NEAR(before.spectrumDecibels[band], -6.02, 1.0);
  EXPECT_NEAR(before.spectrumDecibels[band] - after.spectrumDecibels[band], 6.02, 0.01);
  EXPECT_LT(before.spectrumDecibels[BandOf(before, 100)], -60);
  EXPECT_LT(before.spectrumDecibels[BandOf(before, 10000)], -60);
  ASSERT_EQ(before.hertz.size(), after.hertz.size());
  EXPECT_NEAR(before.hertz.front(), 20, 1);
  EXPECT_NEAR(before.hertz.back(), 20000, 500);
  // 50 ms levels: 20 over the file, 20 more of tail after it at the floor.
  ASSERT_EQ(before.levelDecibels.size(), 20u);
  ASSERT_EQ(after.levelDecibels.size(), 40u);
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_NEAR(before.levelDecibels[i], -9.03, 0.05) << i;
    EXPECT_NEAR(before.levelDecibels[i] - after.levelDecibels[i], 6.02, 0.01) << i;
    EXPECT_NEAR(after.seconds[i], 0.05 * double(i), 1e-9);
  }
  EXPECT_LT(after.levelDecibels.back(), -100);
}

// Shorter than one analysis frame: still a spectrum, padded with silence.
TEST(SignalLookTest, AShortSoundStillHasASpectrum) {
  const audio::SignalLook look = LookAtSine(0.5, 1000, 0.05);
  EXPECT_GT(look.spectrumDecibels[BandOf(look, 1000)], -30);
  EXPECT_EQ(look.levelDecibels.size(), 1u);
  const audio::SignalLook none = LookAtSine(0.5, 1000, 0);
  EXPECT_EQ(none.levelDecibels.size(), 0u);
  EXPECT_LE(none.rms, -140);
}

}  // namespace
