// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/fft_plain.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace audio {
namespace {

using Complex = std::complex<double>;

// Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, while 6 & 5 is 4. Zero
// is excluded explicitly.
bool PowerOfTwo(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// e^(-2 pi i k / n), computed from k each time rather than by repeated multiplication, which
// would let the error grow with the size.
Complex Twiddle(size_t k, size_t n) {
  return std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
}

// An unscaled forward complex transform of one size, in place.
class ComplexFft {
 public:
  virtual ~ComplexFft() = default;
  virtual void Forward(Complex* data) = 0;
  // Unscaled: Forward then Inverse multiplies by the size.
  void Inverse(Complex* data, size_t size) {
    // Conjugating, transforming forward and conjugating again gives the unscaled inverse
    // transform, so no second set of twiddles is needed.
    for (size_t i = 0; i < size; ++i) data[i] = std::conj(data[i]);
    Forward(data);
    for (size_t i = 0; i < size; ++i) data[i] = std::conj(data[i]);
  }
};

// Iterative radix-2 decimation in time; `size` must be a power of two. The twiddles for k below
// size / 2 and the bit-reversal table are built once, in the constructor.
class Radix2 final : public ComplexFft {
 public:
  explicit Radix2(size_t size) : size_(size), twiddles_(size / 2), reversed_(size) {
    for (size_t k = 0; k < size / 2; ++k) twiddles_[k] = Twiddle(k, size);
    // Counts bits up to log2(size): 3 for size 8.
    size_t bits = 0;
    while ((size_t(1) << bits) < size) ++bits;
    for (size_t i = 0; i < size; ++i) {
      size_t r = 0;
      // Reverses the low `bits` bits of i: for size 8, 1 (001) becomes 4 (100) and 3 (011) becomes
      // 6 (110).
      for (size_t b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
      reversed_[i] = r;
    }
  }

  void Forward(Complex* data) override {
    // Swapping only when i is below its partner moves each pair once, so each pair ends up swapped
    // and not swapped back.
    for (size_t i = 0; i < size_; ++i)
      if (i < reversed_[i]) std::swap(data[i], data[reversed_[i]]);
    // Stages join blocks of `half` into blocks of 2 * half. The twiddle e^(-2 pi i j / (2 half))
    // is twiddles_[j * size / (2 half)], which is what `stride` selects.
    for (size_t half = 1; half < size_; half *= 2) {
      const size_t stride = size_ / (2 * half);
      for (size_t start = 0; start < size_; start += 2 * half) {
        for (size_t j = 0; j < half; ++j) {
          // Butterfly: the top takes even + w * odd and the bottom takes even - w * odd, both in
          // place.
          const Complex odd = twiddles_[j * stride] * data[start + j + half];
          data[start + j + half] = data[start + j] - odd;
          data[start + j] += odd;
        }
      }
    }
  }

 private:
  size_t size_;
  std::vector<Complex> twiddles_;
  std::vector<size_t> reversed_;
};

// Any size, as a convolution with a chirp done by a power-of-two transform.
class Bluestein final : public ComplexFft {
 public:
  // `padded` is the first power of two at least 2 * size - 1, so the circular convolution holds
  // the linear one without wrapping into it. For example, size 5 needs 9 and gets 16.
  explicit Bluestein(size_t size) : size_(size), chirp_(size) {
    size_t padded = 1;
    while (padded < 2 * size - 1) padded *= 2;
    inner_ = std::make_unique<Radix2>(padded);
    for (size_t n = 0; n < size; ++n) {
      // n^2 mod 2 * size keeps the angle's argument small and exact.
      const size_t square = static_cast<size_t>((static_cast<unsigned long long>(n) * n) % (2 * size));
      chirp_[n] = std::polar(1.0, -std::numbers::pi * static_cast<double>(square) / static_cast<double>(size));
    }
    filter_.assign(padded, Complex());
    filter_[0] = std::conj(chirp_[0]);
    // Index padded - n holds lag -n, so the circular convolution sees the chirp at both positive
    // and negative lags.
    for (size_t n = 1; n < size; ++n) filter_[n] = filter_[padded - n] = std::conj(chirp_[n]);
    // The filter's spectrum is taken once here; each Forward only multiplies by it.
    inner_->Forward(filter_.data());
    work_.resize(padded);
  }

  void Forward(Complex* data) override {
    const size_t padded = work_.size();
    // The tail past `size_` must be zero on every call, because the product written below fills
    // only the first size_ entries.
    std::fill(work_.begin(), work_.end(), Complex());
    for (size_t n = 0; n < size_; ++n) work_[n] = data[n] * chirp_[n];
    inner_->Forward(work_.data());
    for (size_t k = 0; k < padded; ++k) work_[k] *= filter_[k];
    // The inner inverse is unscaled, so its factor of `padded` is removed below, together with the
    // final chirp.
    inner_->Inverse(work_.data(), padded);
    const double scale = 1.0 / static_cast<double>(padded);
    for (size_t k = 0; k < size_; ++k) data[k] = work_[k] * chirp_[k] * scale;
  }

 private:
  size_t size_;
  std::vector<Complex> chirp_, filter_, work_;
  std::unique_ptr<Radix2> inner_;
};

// A real transform of size n as a complex one of n / 2: even samples real, odd imaginary.
class PlainRealFft final : public RealFft {
 public:
  // Runs a complex transform of half the size: Radix2 when the half is a power of two, Bluestein
  // otherwise. Size 1024 uses Radix2(512), and size 1000 uses Bluestein(500).
  explicit PlainRealFft(size_t size) : size_(size), half_(size / 2), turns_(size / 2 + 1), work_(size / 2) {
    if (PowerOfTwo(half_)) complex_ = std::make_unique<Radix2>(half_);
    else complex_ = std::make_unique<Bluestein>(half_);
    for (size_t k = 0; k <= half_; ++k) turns_[k] = Twiddle(k, size);
  }

  size_t Size() const override { return size_; }

  void Forward(const double* samples, Complex* bins) override {
    // Packs sample pairs: z[n] = x[2n] + i x[2n+1].
    for (size_t n = 0; n < half_; ++n) work_[n] = {samples[2 * n], samples[2 * n + 1]};
    complex_->Forward(work_.data());
    for (size_t k = 0; k <= half_; ++k) {
      // Z[k] and conj Z[half - k] separate the spectra of the even and odd samples. The modulo
      // makes k = half reuse Z[0], since Z repeats every `half` bins, and so DC and Nyquist both
      // come from Z[0].
      const Complex z = work_[k % half_], mirror = std::conj(work_[(half_ - k) % half_]);
      const Complex even = (z + mirror) * 0.5, odd = (z - mirror) * Complex(0, -0.5);
      // X[k] = E[k] + e^(-2 pi i k / size) O[k], the last step of one radix-2 split.
      bins[k] = even + turns_[k] * odd;
    }
  }

  void Inverse(const Complex* bins, double* samples) override {
    for (size_t k = 0; k < half_; ++k) {
      const Complex x = bins[k], mirror = std::conj(bins[half_ - k]);
      // Undoes the split above: `even` is E[k] and `odd` is O[k], recovered from X[k] and X[half -
      // k].
      const Complex even = (x + mirror) * 0.5, odd = (x - mirror) * 0.5 * std::conj(turns_[k]);
      // Rebuilds Z[k] = E[k] + i O[k] for the half-size inverse.
      work_[k] = even + Complex(0, 1) * odd;
    }
    complex_->Inverse(work_.data(), half_);
    // The complex inverse is unscaled, so dividing by `half` leaves the original samples. Together
    // with the packing, this matches the 1 / Size scaling that RealFft promises.
    const double scale = 1.0 / static_cast<double>(half_);
    for (size_t n = 0; n < half_; ++n) {
      samples[2 * n] = work_[n].real() * scale;
      samples[2 * n + 1] = work_[n].imag() * scale;
    }
  }

 private:
  size_t size_, half_;
  std::vector<Complex> turns_;  // e^(-2 pi i k / size)
  std::vector<Complex> work_;
  std::unique_ptr<ComplexFft> complex_;
};

}  // namespace

std::unique_ptr<RealFft> MakePlainFft(size_t size) { return std::make_unique<PlainRealFft>(size); }

}  // namespace audio
