// SPDX-License-Identifier: GPL-3.0-or-later
#include "faust/sound_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <optional>

namespace faust {

namespace {

// Each built-in part is a whole number of kProbeBlock blocks; with the longest source the probe
// runs 14336 + 12288 = 26624 frames.
constexpr size_t kSilenceFrames = 2048;
constexpr size_t kSweepFrames = 8192;
constexpr size_t kNoiseFrames = 4096;
// -100 dBFS: what the measurement calls silent, too.
constexpr float kSilentBelow = 1e-5f;

// One stretch of the shared probe buffers, with whether its input is silent, so silence out of it
// is not taken as a failure.
struct Part {
  const char* input;  // how the facts name it
  bool silent;
  size_t start, frames;
};

struct Probe {
  std::vector<float> left, right;
  std::vector<Part> parts;

  // Appends a part to both channels and pads it with zeros to whole blocks; l and r must have the
  // same length. Example: 1000 source frames become a 1024-frame part whose last 24 frames are
  // zero.
  void Add(const char* input, bool silent, const std::vector<float>& l, const std::vector<float>& r) {
    // Whole blocks, so any block size a processor keeps to divides the probe.
    const size_t frames = (l.size() + kProbeBlock - 1) / kProbeBlock * kProbeBlock;
    parts.push_back({input, silent, left.size(), frames});
    left.insert(left.end(), l.begin(), l.end()), left.resize(parts.back().start + frames);
    right.insert(right.end(), r.begin(), r.end()), right.resize(parts.back().start + frames);
  }
};

// Exponential, 50 Hz to 20 kHz at -6 dBFS, faded in over its first cycles: a first half-wave
// at full level would read as DC.
std::vector<float> Sweep() {
  constexpr size_t kFade = 1024;
  std::vector<float> out(kSweepFrames);
  // The instantaneous frequency is from·e^(t·k/seconds): 50 Hz at t = 0 and 20 kHz at t = seconds,
  // here 8192 / 48000 ≈ 0.171 s. The phase is the integral of that frequency.
  const double from = 50, to = 20000, seconds = kSweepFrames / kProbeRate;
  const double k = std::log(to / from);
  for (size_t n = 0; n < out.size(); ++n) {
    const double t = n / kProbeRate;
    const double phase = 2 * std::numbers::pi * from * seconds / k * (std::exp(t / seconds * k) - 1);
    // Raised-cosine fade from 0 to 1 over the first 1024 frames; the 0.5 below sets the -6 dBFS
    // level.
    const double fade = n < kFade ? 0.5 - 0.5 * std::cos(std::numbers::pi * n / kFade) : 1;
    out[n] = static_cast<float>(0.5 * fade * std::sin(phase));
  }
  return out;
}

std::vector<float> Noise(uint32_t seed) {
  std::vector<float> out(kNoiseFrames);
  for (float& x : out) {
    // A linear congruential step, so a seed always gives the same noise; left and right get
    // different seeds so the channels differ.
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits are scaled to [0, 1) and then shifted to [-0.5, 0.5).
    x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
  }
  return out;
}

Probe MakeProbe(const std::vector<float>& sourceLeft, const std::vector<float>& sourceRight) {
  Probe probe;
  const std::vector<float> none(kSilenceFrames), sweep = Sweep();
  probe.Add("a silent input", true, none, none);
  probe.Add("a sine sweep input", false, sweep, sweep);
  probe.Add("a noise input", false, Noise(1), Noise(2));
  // The source is cut to its shorter channel and to kProbeSourceFrames; an empty source adds no
  // part.
  const size_t frames = std::min({sourceLeft.size(), sourceRight.size(), kProbeSourceFrames});
  if (frames > 0) {
    const std::vector<float> l(sourceLeft.begin(), sourceLeft.begin() + frames);
    const std::vector<float> r(sourceRight.begin(), sourceRight.begin() + frames);
    // A source below -100 dBFS throughout counts as a silent input, so silence coming out of it is
    // no failure.
    const bool silent = std::all_of(l.begin(), l.end(), [](float v) { return std::abs(v) < kSilentBelow; }) &&
                        std::all_of(r.begin(), r.end(), [](float v) { return std::abs(v) < kSilentBelow; });
    probe.Add("the loaded source's first seconds", silent, l, r);
  }
  return probe;
}

struct Levels {
  bool finite = true;
  double peak = 0, dc = 0;  // linear; dc is the larger channel's mean
};

// The first NaN or infinity ends the scan with finite false and the other levels partial. Peak is
// the largest magnitude over both channels; DC is the larger of the two absolute channel means.
Levels Measure(const std::vector<float>& left, const std::vector<float>& right, const Part& part) {
  Levels levels;
  for (const std::vector<float>* channel : {&left, &right}) {
    double sum = 0;
    for (size_t n = part.start; n < part.start + part.frames; ++n) {
      const float v = (*channel)[n];
      if (!std::isfinite(v)) return levels.finite = false, levels;
      levels.peak = std::max(levels.peak, double{std::abs(v)});
      sum += v;
    }
    levels.dc = std::max(levels.dc, std::abs(sum / static_cast<double>(part.frames)));
  }
  return levels;
}

std::string Decibels(double linear) {
  char text[32];
  // Zero is clamped to 1e-30 so the log stays finite. Example: 0.5 gives "-6.0 dBFS".
  std::snprintf(text, sizeof text, "%+.1f dBFS", 20 * std::log10(std::max(linear, 1e-30)));
  return text;
}

}  // namespace

bool IsInstrument(const std::vector<std::string>& parameterNames) {
  auto has = [&](const char* name) {
    return std::find(parameterNames.begin(), parameterNames.end(), name) != parameterNames.end();
  };
  return has("freq") && has("gain") && has("gate");
}

std::string CheckSound(const ProbeProcess& process, const ProbeSubject& subject,
                       const std::vector<float>& sourceLeft, const std::vector<float>& sourceRight) {
  const Probe probe = MakeProbe(sourceLeft, sourceRight);
  std::vector<float> left(probe.left.size()), right(probe.right.size());
  // The whole probe runs block by block in order, so any state the code keeps carries from one
  // part into the next.
  for (size_t at = 0; at < left.size(); at += kProbeBlock) {
    const float* in[2] = {probe.left.data() + at, probe.right.data() + at};
    float* out[2] = {left.data() + at, right.data() + at};
    process(in, out, kProbeBlock);
  }
  // One sentence for each kind of failure, from the first input that shows it.
  std::optional<std::string> notFinite, peak, dc;
  std::string soundIn;  // the inputs that carried sound, named
  bool soundOut = false;
  for (const Part& part : probe.parts) {
    const Levels levels = Measure(left, right, part);
    const std::string where = " for " + std::string(part.input) + ".";
    if (!levels.finite) {
      if (!notFinite) notFinite = "its output is not finite (NaN or infinity)" + where;
      continue;
    }
    if (!part.silent) {
      soundIn += (soundIn.empty() ? "" : ", ") + std::string(part.input);
      soundOut = soundOut || levels.peak >= kSilentBelow;
    }
    // A peak over +24 dBFS (about 15.8 linear) is checked first; DC over -20 dBFS (0.1 linear) is
    // checked only for parts whose peak passed.
    if (20 * std::log10(levels.peak + 1e-30) > kPeakLimitDb) {
      if (!peak) peak = "its output peaks at " + Decibels(levels.peak) + " (limit +24 dBFS)" + where;
    } else if (20 * std::log10(levels.dc + 1e-30) > kDcLimitDb && !dc) {
      dc = "its output carries a DC offset of " + Decibels(levels.dc) + " (limit -20 dBFS)" + where;
    }
  }
  const std::string lead = subject.instrument ? "The instrument compiled, but " : "The effect compiled, but ";
  std::string facts;
  for (const std::optional<std::string>& fact : {notFinite, peak, dc})
    if (fact) facts += lead + *fact + "\n";
  // Silence counts as a failure only for an effect that takes input, when some non-silent part
  // went in, none came out at or above -100 dBFS, and no output was non-finite.
  if (!subject.instrument && !subject.noInputs && !soundIn.empty() && !soundOut && !notFinite)
    facts += lead + "its output is silent (below -100 dBFS) for " + soundIn + ".\n";
  return facts;
}

}  // namespace faust
