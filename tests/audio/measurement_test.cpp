// SPDX-License-Identifier: GPL-3.0-or-later
// Measurements of plain processors whose responses follow exactly from their code.
#include "audio/measurement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <deque>
#include <limits>
#include <numbers>

#include "audio/measure_table.h"

namespace {

using namespace audio::measure;
using std::numbers::pi;

// Both the filter's coefficients and At's mapping from hertz to angle assume this rate, so the
// exact response lines up with the measured one at each frequency.
constexpr double kRate = 48000;

// A second-order Butterworth low-pass at 1 kHz by the bilinear transform, one per channel.
struct LowPass {
  double b0, b1, b2, a1, a2;
  LowPass() {
    // k = tan(π·fc/fs) prewarps 1 kHz (k ≈ 0.0655 here), and q = 1/√2 gives the Butterworth shape;
    // norm scales every coefficient so that a0 is 1.
    const double k = std::tan(pi * 1000 / kRate), q = std::sqrt(0.5);
    const double norm = 1 / (1 + k / q + k * k);
    // Setting b1 = 2·b0 and b2 = b0 makes Σb = 4k²·norm, which equals 1 + a1 + a2, so the gain at
    // 0 Hz is exactly 1 (0 dB).
    b0 = k * k * norm, b1 = 2 * b0, b2 = b0;
    a1 = 2 * (k * k - 1) * norm, a2 = (1 - k / q + k * k) * norm;
  }
  std::complex<double> At(double hertz) const {
    // Evaluates H(z) on the unit circle, with z⁻¹ = e^(−j2πf/fs).
    const std::complex<double> z1 = std::polar(1.0, -2 * pi * hertz / kRate), z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
  }
  double DecibelsAt(double hertz) const { return 20 * std::log10(std::abs(At(hertz))); }
};

struct BiquadState {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  float Step(const LowPass& f, float x) {
    // Direct form I: the state is kept in double and only the output is rounded to float.
    const double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return static_cast<float>(y);
  }
};

// Each channel through `step(channel, sample)`.
template <typename Step>
Process PerSample(Step step) {
  // Always runs two channels, so in and out must each hold two buffers of `frames` samples.
  return [step](const float* const* in, float** out, size_t frames) mutable {
    for (size_t c = 0; c < 2; ++c)
      for (size_t i = 0; i < frames; ++i) out[c][i] = step(c, in[c][i]);
  };
}

Measurement MeasureOrFail(const Process& process) {
  std::optional<Measurement> m = Measure(process, Settings{});
  // A failed measurement marks the test as failed but still returns an empty Measurement, so the
  // checks after it report rather than dereference nothing.
  EXPECT_TRUE(m.has_value());
  return m ? *m : Measurement{};
}

std::string Line(const Measurement& m, const std::string& label) {
  for (const std::string& line : TableLines(m))
    if (line.rfind(label + "  ", 0) == 0) return line;
  return "";
}

TEST(MeasurementTest, ALowPassIsMeasuredAsItsCoefficientsSay) {
  const LowPass filter;
  BiquadState state[2];
  // One state per channel, so the two channels filter independently with the same coefficients.
  const Measurement m = MeasureOrFail(PerSample([&](size_t c, float x) { return state[c].Step(filter, x); }));
  ASSERT_EQ(m.channels.size(), 2u);
  // The exact -3 dB point, by halving the interval around it.
  double below = 100, above = 10000;
  // Bisects between 100 Hz and 10 kHz, moving `below` up while the level is above −3 dB. This
  // relies on the low-pass response falling steadily, and it stops once the bracket is narrower
  // than 0.01 Hz.
  while (above - below > 0.01) {
    const double middle = (below + above) / 2;
    (filter.DecibelsAt(middle) > -3 ? below : above) = middle;
  }
  // Checks the filter itself first, so the 10 kHz expectations below rest on a known value.
  ASSERT_NEAR(filter.DecibelsAt(10000), -42.7, 0.05);
  for (const ChannelResult& r : m.channels) {
    ASSERT_TRUE(r.finite && !r.silent);
    ASSERT_TRUE(r.minusThree.high.has_value());
    EXPECT_NEAR(*r.minusThree.high, below, 0.02 * below);
    // A low-pass filter has no lower −3 dB edge.
    EXPECT_FALSE(r.minusThree.low.has_value());
    EXPECT_NEAR(r.gain10k, filter.DecibelsAt(10000), 0.5);
    EXPECT_NEAR(r.gain100, filter.DecibelsAt(100), 0.05);
    EXPECT_NEAR(r.phase1k, std::arg(filter.At(1000)) * 180 / pi, 1.0);
    // The whole response, wherever it stands above the measurement's floor.
    double worst = 0;
    for (size_t k = 0; k < r.response.hertz.size(); ++k) {
      const double exact = filter.DecibelsAt(r.response.hertz[k]);
      // Only points above −60 dB count, because below that the measurement's floor, not the
      // filter, sets the reading.
      if (exact > -60) worst = std::max(worst, std::abs(r.response.decibels[k] - exact));
    }
    EXPECT_LT(worst, 0.2);
    EXPECT_FALSE(r.rt60.has_value());
  }
  EXPECT_EQ(Line(m, "gain at 10 kHz"), "gain at 10 kHz      -42.7 dB");
}

TEST(MeasurementTest, ADelayIsItsLatencyAndAGainItsLevel) {
  // Each channel's deque starts with 100 zeros and pushes one sample and pops one per call, so it
  // always holds 100 samples and returns the input from 100 frames earlier.
  std::deque<float> lines[2] = {std::deque<float>(100, 0.0f), std::deque<float>(100, 0.0f)};
  const Measurement delayed = MeasureOrFail(PerSample([&](size_t c, float x) {
    lines[c].push_back(x);
    const float y = lines[c].front();
    lines[c].pop_front();
    return y;
  }));
  for (const ChannelResult& r : delayed.channels) {
    EXPECT_EQ(r.latency, 100);
    EXPECT_NEAR(r.gain1k, 0, 0.05);
    // 100 frames at 1 kHz is 750 degrees late: -30 once wrapped.
    EXPECT_NEAR(r.phase1k, -30, 0.5);
  }
  EXPECT_EQ(Line(delayed, "latency"), "latency             100 frames");

  // 10^(−6/20) ≈ 0.501, a gain of −6 dB.
  const float half = static_cast<float>(std::pow(10.0, -6.0 / 20));
  const Measurement quieter = MeasureOrFail(PerSample([&](size_t, float x) { return half * x; }));
  for (const ChannelResult& r : quieter.channels) {
    EXPECT_EQ(r.latency, 0);
    for (double gain : {r.gain100, r.gain1k, r.gain10k}) EXPECT_NEAR(gain, -6, 0.1);
    EXPECT_FALSE(r.minusThree.low || r.minusThree.high);
    // A −24 dB peak after a −6 dB gain means the quiet tone enters at −18 dBFS, and the loud one
    // enters at 0 dBFS. A sine's RMS is 10·log10 2 ≈ 3.01 dB below its peak.
    EXPECT_NEAR(r.quiet.peakDb, -24, 0.1);
    EXPECT_NEAR(r.quiet.rmsDb, -24 - 10 * std::log10(2.0), 0.1);
    EXPECT_NEAR(r.loud.peakDb, -6, 0.1);
    // A plain gain adds no harmonics.
    EXPECT_LT(r.loud.thdPercent, 0.01);
  }
}

// y = x + x^3 / 10: a sine of amplitude A gains A^3 / 40 at three times its frequency and
// 3 A^3 / 40 at its own.
TEST(MeasurementTest, DistortionIsTheHarmonicsOverTheFundamental) {
  const Measurement m = MeasureOrFail(PerSample([](size_t, float x) { return x + x * x * x / 10; }));
  // The third harmonic a³/40 over the fundamental a + 3a³/40, in percent: at a = 1 this is 2.5 /
  // 107.5 ≈ 2.33 %.
  const auto thd = [](double a) { return 100 * (a * a * a / 40) / (a + 3 * a * a * a / 40); };
  for (const ChannelResult& r : m.channels) {
    EXPECT_NEAR(r.loud.thdPercent, thd(1.0), 0.01 * thd(1.0));
    // The quiet tone at −18 dBFS has an amplitude of about 0.126, which gives a THD of about 0.040
    // %.
    const double quiet = std::pow(10.0, -18.0 / 20);
    EXPECT_NEAR(r.quiet.thdPercent, thd(quiet), 0.02 * thd(quiet));
  }
}

// Combs in parallel that all lose 60 dB in 0.8 s, so their sum does too.
TEST(MeasurementTest, AReverbsDecayGivesItsRt60) {
  constexpr double kRt60 = 0.8;
  const size_t delays[] = {1557, 1617, 1491, 1422};
  std::vector<std::deque<float>> combs;
  std::vector<float> feedback;
  for (size_t c = 0; c < 2; ++c)
    for (size_t d : delays) {
      combs.emplace_back(d, 0.0f);
      // The feedback g = 10^(−3d/(T·fs)) loses 60·d/(T·fs) dB on each trip round a comb of d
      // frames, so T·fs/d trips, which take T seconds, lose 60 dB. For d = 1557, g ≈ 0.756.
      feedback.push_back(static_cast<float>(std::pow(10.0, -3.0 * static_cast<double>(d) / (kRt60 * kRate))));
    }
  const Measurement m = MeasureOrFail(PerSample([&](size_t c, float x) {
    float sum = 0;
    // The combs are stored channel by channel, four each, so channel c owns indices 4c to 4c + 3.
    for (size_t k = c * 4; k < c * 4 + 4; ++k) {
      // The input plus the fed-back oldest sample goes back into the comb, and the four comb
      // outputs are averaged.
      const float y = x + feedback[k] * combs[k].front();
      combs[k].pop_front();
      combs[k].push_back(y);
      sum += y / 4;
    }
    return sum;
  }));
  for (const ChannelResult& r : m.channels) {
    ASSERT_TRUE(r.rt60.has_value());
    EXPECT_NEAR(*r.rt60, kRt60, 0.05 * kRt60);
  }
}

TEST(MeasurementTest, BrokenOutputIsNamedAndChannelsThatDifferShowBoth) {
  struct Case {
    std::function<float(size_t, float)> step;
    std::string output;
  };
  // In order: NaN once the input passes 0.5; all zeros; a +0.01 offset; and a right channel that
  // is silent while the left passes through, shown as left | right.
  const Case cases[] = {
      {[](size_t, float x) { return x > 0.5f ? std::numeric_limits<float>::quiet_NaN() : x; },
       "output              not finite (NaN or infinity)"},
      {[](size_t, float) { return 0.0f; }, "output              silent"},
      {[](size_t, float x) { return x + 0.01f; }, "output              DC offset +0.0100"},
      {[](size_t c, float x) { return c == 0 ? x : 0.0f; }, "output              finite, no DC | silent"},
  };
  for (const Case& c : cases) {
    const Measurement m = MeasureOrFail(PerSample(c.step));
    EXPECT_EQ(Line(m, "output"), c.output);
  }
}

TEST(MeasurementTest, CancellingStopsBeforeTheEnd) {
  size_t blocks = 0;
  // The process does nothing, and the cancel check turns true once three blocks have run. Exactly
  // three ran, so the next check stops the measurement and Measure returns nothing.
  const auto m = Measure([&](const float* const*, float**, size_t) { ++blocks; }, Settings{},
                         [&] { return blocks == 3; });
  EXPECT_FALSE(m.has_value());
  EXPECT_EQ(blocks, 3u);
}

// Progress comes before each block, in seconds of the signals, with the same total each time.
TEST(MeasurementTest, ProgressCountsTheSignalsThrough) {
  size_t blocks = 0;
  std::vector<std::pair<double, double>> told;
  const auto m = Measure([&](const float* const*, float**, size_t) { ++blocks; }, Settings{},
                         [&] { return blocks == 40; },
                         [&](double done, double total) { told.emplace_back(done, total); });
  // Cancelling after 40 blocks gives 40 reports, one before each block.
  ASSERT_EQ(told.size(), 40u);
  EXPECT_EQ(told[0].first, 0);
  // Progress counts 512-frame blocks at 48 kHz, so block 39 starts at 39·512/48000 ≈ 0.416 s.
  EXPECT_DOUBLE_EQ(told[39].first, 39 * 512 / 48000.0);
  EXPECT_GT(told[0].second, 10.0);  // the sweep, two tones and their tails
  for (const auto& [done, total] : told) EXPECT_EQ(total, told[0].second);
}

}  // namespace
