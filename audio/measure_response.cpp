// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/measure_response.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "audio/fft.h"

namespace audio::measure {
namespace {

// The spectrum of `window` with lag 0 moved to index 0, so phases count from lag 0.
std::vector<std::complex<double>> Spectrum(const ImpulseWindow& window, RealFft& fft) {
  // The samples are taken as circular: for size 8 and zero 3, sample 3 moves to index 0 and sample
  // 0 (lag -3) moves to index 5.
  const size_t size = window.samples.size();
  std::vector<double> rotated(size);
  for (size_t i = 0; i < size; ++i) rotated[(i + size - window.zero) % size] = window.samples[i];
  std::vector<std::complex<double>> bins(size / 2 + 1);
  fft.Forward(rotated.data(), bins.data());
  return bins;
}

// The frequency between two bins where the level crosses `level`, by straight interpolation.
double Crossing(const FrequencyResponse& r, size_t a, size_t b, double level) {
  // Levels of -2 dB at 1000 Hz and -4 dB at 1100 Hz give 1050 Hz for a level of -3. Equal levels
  // return a's frequency instead of dividing by zero.
  const double da = r.decibels[a], db = r.decibels[b];
  if (da == db) return r.hertz[a];
  return r.hertz[a] + (level - da) / (db - da) * (r.hertz[b] - r.hertz[a]);
}

// The power averaged over a sixth of an octave around each bin, in dB.
std::vector<double> SixthOctaveLevels(const FrequencyResponse& r) {
  const size_t n = r.hertz.size();
  // Prefix sums of linear power, so the mean over any range of bins is one subtraction.
  std::vector<double> sums(n + 1, 0.0);
  for (size_t k = 0; k < n; ++k) sums[k + 1] = sums[k] + std::pow(10.0, r.decibels[k] / 10);
  std::vector<double> levels(n);
  // 2^(1/12) is half a sixth of an octave on each side: around 1000 Hz the range runs from about
  // 944 Hz to 1059 Hz.
  const double half = std::pow(2.0, 1.0 / 12);
  // Frequencies rise with k, so lo and hi only move forward. The range always holds bin k itself,
  // so hi - lo is at least 1.
  for (size_t k = 0, lo = 0, hi = 0; k < n; ++k) {
    while (r.hertz[lo] < r.hertz[k] / half) ++lo;
    while (hi < n && r.hertz[hi] <= r.hertz[k] * half) ++hi;
    levels[k] = 10 * std::log10((sums[hi] - sums[lo]) / static_cast<double>(hi - lo));
  }
  return levels;
}

}  // namespace

double Decibels(double gain) {
  // Zero or negative gain gives minus infinity rather than a log error.
  return gain > 0 ? 20 * std::log10(gain) : -std::numeric_limits<double>::infinity();
}

std::complex<double> TransferAt(const double* samples, size_t count, size_t zero, double hertz,
                                double sampleRate) {
  const double w = 2 * std::numbers::pi * hertz / sampleRate;
  std::complex<double> sum = 0;
  for (size_t n = 0; n < count; ++n) {
    // Samples before `zero` have negative lags, so the phase counts from lag 0.
    const double lag = static_cast<double>(n) - static_cast<double>(zero);
    sum += samples[n] * std::polar(1.0, -w * lag);
  }
  return sum;
}

std::complex<double> TransferAt(const ImpulseWindow& effect, const ImpulseWindow& reference,
                                double hertz, double sampleRate) {
  const auto e = TransferAt(effect.samples.data(), effect.samples.size(), effect.zero, hertz, sampleRate);
  const auto r = TransferAt(reference.samples.data(), reference.samples.size(), reference.zero, hertz, sampleRate);
  // Dividing by the reference removes what the sweep and its inverse contribute to both responses.
  return e / r;
}

FrequencyResponse ResponseInBand(const ImpulseWindow& effect, const ImpulseWindow& reference,
                                 double sampleRate, double from, double to) {
  const size_t size = effect.samples.size();
  auto fft = RealFft::Create(size);
  const auto e = Spectrum(effect, *fft), r = Spectrum(reference, *fft);
  FrequencyResponse response;
  // Bin spacing: 48000 Hz over 65536 points is about 0.73 Hz.
  const double step = sampleRate / static_cast<double>(size);
  // Starts at 1, which skips DC; the last bin is Nyquist.
  for (size_t k = 1; k < e.size(); ++k) {
    const double hertz = static_cast<double>(k) * step;
    if (hertz < from || hertz > to) continue;
    const std::complex<double> transfer = e[k] / r[k];
    response.hertz.push_back(hertz);
    response.decibels.push_back(Decibels(std::abs(transfer)));
    // std::arg gives radians in (-pi, pi], so the phases fall within (-180, 180] degrees.
    response.degrees.push_back(std::arg(transfer) * 180 / std::numbers::pi);
  }
  return response;
}

BandEdges MinusThreeDecibelPoints(const FrequencyResponse& response) {
  BandEdges edges;
  if (response.decibels.empty()) return edges;
  // Only the levels are replaced; the frequencies stay, so Crossing still interpolates in hertz.
  FrequencyResponse r = response;
  r.decibels = SixthOctaveLevels(response);
  // Ties keep the lowest frequency that reaches the highest level.
  const size_t top = static_cast<size_t>(std::max_element(r.decibels.begin(), r.decibels.end()) - r.decibels.begin());
  const double level = r.decibels[top] - 3;
  // Walks up from the peak to the first bin below the level; if none falls below, `high` stays
  // empty.
  for (size_t k = top; k + 1 < r.decibels.size(); ++k) {
    if (r.decibels[k + 1] < level) {
      edges.high = Crossing(r, k, k + 1, level);
      break;
    }
  }
  // Walks down from the peak in the same way to find `low`.
  for (size_t k = top; k > 0; --k) {
    if (r.decibels[k - 1] < level) {
      edges.low = Crossing(r, k, k - 1, level);
      break;
    }
  }
  return edges;
}

long PeakLag(const ImpulseWindow& window) {
  size_t peak = 0;
  for (size_t i = 1; i < window.samples.size(); ++i)
    if (std::abs(window.samples[i]) > std::abs(window.samples[peak])) peak = i;
  // A peak at index 1012 with zero at 1000 comes out as a lag of 12 samples. Ties keep the
  // earliest sample.
  return static_cast<long>(peak) - static_cast<long>(window.zero);
}

}  // namespace audio::measure
