// SPDX-License-Identifier: GPL-3.0-or-later
// The sound check's verdicts on plain processors, with the sentences the model is sent.
#include "faust/sound_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using Sample = std::function<float(float in, size_t n)>;

// The captured n keeps counting across calls, so it is the frame index since the probe began, not
// within one block; both channels see the same n for a frame.
faust::ProbeProcess Each(Sample sample) {
  return [sample, n = size_t{0}](const float* const* in, float** out, size_t frames) mutable {
    for (size_t i = 0; i < frames; ++i, ++n)
      for (int c = 0; c < 2; ++c) out[c][i] = sample(in[c][i], n);
  };
}

// facts is the exact text CheckSound must return, empty when the processor passes; name only
// labels a failure.
struct Case {
  const char* name;
  Sample sample;
  faust::ProbeSubject subject;
  const char* facts;  // the whole verdict
};

TEST(SoundCheckTest, VerdictsOnPlainProcessors) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Per the expected verdicts, the sweep input peaks near 0.5. 1e9 × 0.5 is +174 dBFS, 32 × 0.5 =
  // 16 is +24.1 dBFS, and 30 × 0.5 = 15 is +23.5 dBFS, under the limit. On silence, x + 0.5 is a
  // constant 0.5, which is −6.0 dBFS, and a constant 100 is +40 dBFS. With the first subject flag
  // set, the verdict says "instrument", and silence is not faulted for either flagged subject.
  const Case cases[] = {
      {"half gain", [](float x, size_t) { return 0.5f * x; }, {}, ""},
      {"runaway gain", [](float x, size_t) { return 1e9f * x; }, {},
       "The effect compiled, but its output peaks at +174.0 dBFS (limit +24 dBFS) for a sine sweep input.\n"},
      {"silence", [](float, size_t) { return 0.0f; }, {},
       "The effect compiled, but its output is silent (below -100 dBFS) for a sine sweep input, a noise input.\n"},
      {"offset", [](float x, size_t) { return x + 0.5f; }, {},
       "The effect compiled, but its output carries a DC offset of -6.0 dBFS (limit -20 dBFS) for a silent input.\n"},
      {"NaN after a while", [nan](float x, size_t n) { return n > 5000 ? nan : x; }, {},
       "The effect compiled, but its output is not finite (NaN or infinity) for a sine sweep input.\n"},
      // Just above and just below the peak limit: +24 dBFS is 15.85 times full scale.
      {"peak under the limit", [](float x, size_t) { return 30.0f * x; }, {}, ""},
      {"peak over the limit", [](float x, size_t) { return 32.0f * x; }, {},
       "The effect compiled, but its output peaks at +24.1 dBFS (limit +24 dBFS) for a sine sweep input.\n"},
      {"an instrument without notes", [](float, size_t) { return 0.0f; }, {true, false}, ""},
      {"a generator of nothing", [](float, size_t) { return 0.0f; }, {false, true}, ""},
      {"a runaway instrument", [](float, size_t) { return 100.0f; }, {true, false},
       "The instrument compiled, but its output peaks at +40.0 dBFS (limit +24 dBFS) for a silent input.\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(faust::CheckSound(Each(c.sample), c.subject), c.facts) << c.name;
}

// A gate that lets only loud sound through passes the probe when the source is loud.
TEST(SoundCheckTest, TheSourceIsPartOfTheProbe) {
  // Only samples above 0.6 in magnitude pass, so the default sources draw a nonempty verdict.
  const Sample gate = [](float x, size_t) { return std::abs(x) > 0.6f ? x : 0.0f; };
  EXPECT_NE(faust::CheckSound(Each(gate), {}), "");
  std::vector<float> loud(faust::kProbeSourceFrames);
  // n / 24 % 2 flips every 24 frames, a 48-frame period, and ±0.9 always clears the gate, so the
  // output equals the input.
  for (size_t n = 0; n < loud.size(); ++n) loud[n] = n / 24 % 2 ? 0.9f : -0.9f;  // 1 kHz square
  EXPECT_EQ(faust::CheckSound(Each(gate), {}, loud, loud), "");
}

TEST(SoundCheckTest, AnInstrumentHasFreqGainAndGate) {
  // All three of freq, gain and gate are needed; an extra name such as Bypass does not matter.
  EXPECT_TRUE(faust::IsInstrument({"freq", "gain", "gate", "Bypass"}));
  EXPECT_FALSE(faust::IsInstrument({"freq", "gain", "Bypass"}));
  EXPECT_FALSE(faust::IsInstrument({"gain"}));
}

}  // namespace
