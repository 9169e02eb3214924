// SPDX-License-Identifier: GPL-3.0-or-later
// The one real-valued FFT the measurements use. Each system brings its own implementation
// (FFTW on Linux); nothing outside this pair names the library.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>

namespace audio {

/// A forward and inverse transform of one fixed size. Making one may take a lock shared by
/// all (planners are rarely thread-safe); running one needs none, but an object is used by one
/// thread at a time.
class RealFft {
 public:
  /// `size` is even; powers of two are fastest.
  static std::unique_ptr<RealFft> Create(size_t size);
  virtual ~RealFft() = default;

  virtual size_t Size() const = 0;
  /// `Size()` samples in, `Size() / 2 + 1` bins out, unscaled.
  virtual void Forward(const double* samples, std::complex<double>* bins) = 0;
  /// `Size() / 2 + 1` bins in, `Size()` samples out, scaled by 1 / Size(): Inverse undoes
  /// Forward.
  virtual void Inverse(const std::complex<double>* bins, double* samples) = 0;
};

}  // namespace audio
