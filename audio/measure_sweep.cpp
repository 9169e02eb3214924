// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/measure_sweep.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/measure_response.h"

namespace audio::measure {
namespace {

size_t PowerOfTwoAtLeast(size_t n) {
  size_t size = 1;
  while (size < n) size <<= 1;
  return size;
}

// Half a cosine from 0 to 1 over `frames`.
double Fade(size_t i, size_t frames) {
  if (i >= frames) return 1.0;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / static_cast<double>(frames));
}

}  // namespace

Sweep MakeSweep(double sampleRate, double from, double to, size_t length, double amplitude) {
  Sweep sweep;
  sweep.sampleRate = sampleRate, sweep.from = from, sweep.to = to;
  const double seconds = static_cast<double>(length) / sampleRate;
  const double rate = std::log(to / from) / seconds;  // the frequency grows as exp(rate * t)
  // A tenth of the first octave in, the last millisecond out.
  const size_t fadeIn = static_cast<size_t>(0.1 * std::log(2.0) / rate * sampleRate);
  const size_t fadeOut = static_cast<size_t>(0.001 * sampleRate);
  sweep.signal.resize(length);
  sweep.inverse.resize(length);
  for (size_t i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    const double phase = 2 * std::numbers::pi * from / rate * (std::exp(rate * t) - 1);
    const double fade = Fade(i, fadeIn) * Fade(length - 1 - i, fadeOut);
    sweep.signal[i] = static_cast<float>(amplitude * fade * std::sin(phase));
  }
  // Reversed, the sweep's low frequencies come last; the falling envelope evens out the
  // sweep's longer stay per octave at the low end.
  for (size_t i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    sweep.inverse[i] = sweep.signal[length - 1 - i] * std::exp(-rate * t);
  }
  return sweep;
}

Deconvolver::Deconvolver(const Sweep& sweep, size_t recordedLength)
    : recordedLength_(recordedLength), zero_(sweep.inverse.size() - 1) {
  const size_t size = PowerOfTwoAtLeast(recordedLength + sweep.inverse.size());
  fft_ = RealFft::Create(size);
  std::vector<double> padded(size, 0.0);
  std::copy(sweep.inverse.begin(), sweep.inverse.end(), padded.begin());
  inverse_.resize(size / 2 + 1);
  fft_->Forward(padded.data(), inverse_.data());
  reference_ = Convolve(sweep.signal.data(), sweep.signal.size());
  // Scale both so a wire has gain 1 at 1 kHz.
  const double gain = std::abs(TransferAt(reference_.data(), reference_.size(), zero_, 1000.0, sweep.sampleRate));
  for (auto& bin : inverse_) bin /= gain;
  for (double& sample : reference_) sample /= gain;
}

std::vector<double> Deconvolver::ImpulseResponse(const float* recorded) {
  return Convolve(recorded, recordedLength_);
}

std::vector<double> Deconvolver::Convolve(const float* recorded, size_t count) {
  const size_t size = fft_->Size();
  std::vector<double> samples(size, 0.0);
  std::copy(recorded, recorded + count, samples.begin());
  std::vector<std::complex<double>> bins(size / 2 + 1);
  fft_->Forward(samples.data(), bins.data());
  for (size_t k = 0; k < bins.size(); ++k) bins[k] *= inverse_[k];
  fft_->Inverse(bins.data(), samples.data());
  samples.resize(zero_ + recordedLength_);
  return samples;
}

}  // namespace audio::measure
