// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/measure_tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "audio/measure_response.h"

namespace audio::measure {
namespace {

// The amplitude of the component at `hertz`.
double Amplitude(const float* samples, size_t count, double hertz, double sampleRate) {
  // TransferAt is handed a buffer of doubles, so the float samples are widened into one.
  std::vector<double> values(samples, samples + count);
  const double sum = std::abs(TransferAt(values.data(), count, 0, hertz, sampleRate));
  // The factor 2 / count turns a Fourier sum's magnitude into a peak amplitude: a sine of peak 0.5
  // over 48000 frames of whole periods sums to 12000 at its own frequency, and 2 * 12000 / 48000 =
  // 0.5.
  return 2 * sum / static_cast<double>(count);
}

}  // namespace

ToneLevels AnalyseTone(const float* samples, size_t count, double hertz, double sampleRate) {
  ToneLevels levels;
  // With no frames every level stays 0, which also keeps the divisions by the frame count below
  // from dividing by zero.
  if (count == 0) return levels;
  double peak = 0, energy = 0, sum = 0;
  for (size_t i = 0; i < count; ++i) {
    peak = std::max(peak, static_cast<double>(std::abs(samples[i])));
    energy += static_cast<double>(samples[i]) * samples[i];
    sum += samples[i];
  }
  const double frames = static_cast<double>(count);
  levels.peakDb = Decibels(peak);
  levels.rmsDb = Decibels(std::sqrt(energy / frames));
  levels.dc = sum / frames;
  const double fundamental = Amplitude(samples, count, hertz, sampleRate);
  double harmonics = 0;
  // Harmonics stop at the 10th or before the first at or above Nyquist: at 1 kHz and 48 kHz all of
  // 2 to 10 count, at 5 kHz only 2 to 4, since the 5th lands on 25 kHz.
  for (int h = 2; h <= 10 && h * hertz < sampleRate / 2; ++h) {
    const double a = Amplitude(samples, count, h * hertz, sampleRate);
    harmonics += a * a;
  }
  // A zero fundamental gives THD 0 rather than a division by zero.
  levels.thdPercent = fundamental > 0 ? 100 * std::sqrt(harmonics) / fundamental : 0;
  return levels;
}

}  // namespace audio::measure
