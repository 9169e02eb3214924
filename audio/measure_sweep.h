// SPDX-License-Identifier: GPL-3.0-or-later
// The exponential sine sweep and its inverse filter: an effect's output to the sweep,
// convolved with the inverse, is the effect's impulse response, with the distortion products
// moved before time zero where they stay out of it.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

#include "audio/fft.h"

namespace audio::measure {

struct Sweep {
  double sampleRate = 0;
  double from = 0, to = 0;      ///< Hz
  std::vector<float> signal;    ///< what is played
  std::vector<double> inverse;  ///< reversed and tilted 6 dB per octave
};

/// A sweep of `length` frames from `from` to `to` Hz at `amplitude` (peak, linear). Its ends
/// are faded so the step at either end does not ring through the band.
Sweep MakeSweep(double sampleRate, double from, double to, size_t length, double amplitude);

/// Impulse responses from recordings of one sweep, each `recordedLength` frames long.
class Deconvolver {
 public:
  Deconvolver(const Sweep& sweep, size_t recordedLength);

  /// The recording convolved with the inverse filter, scaled so that the sweep itself gives a
  /// pulse of gain 1 at 1 kHz. Lag 0 is at `ZeroIndex()`; the distortion products lie before.
  std::vector<double> ImpulseResponse(const float* recorded);
  /// What a wire (output = input) gives: the pulse the sweep and its inverse make together.
  const std::vector<double>& Reference() const { return reference_; }
  size_t ZeroIndex() const { return zero_; }

 private:
  std::vector<double> Convolve(const float* recorded, size_t count);

  size_t recordedLength_, zero_;
  std::unique_ptr<RealFft> fft_;
  std::vector<std::complex<double>> inverse_;
  std::vector<double> reference_;
};

}  // namespace audio::measure
