// SPDX-License-Identifier: GPL-3.0-or-later
#include <fftw3.h>

#include <algorithm>
#include <mutex>

#include "audio/fft.h"

namespace audio {
namespace {

// FFTW's planner and plan destruction share global state; executing a plan does not.
std::mutex& PlannerLock() {
  static std::mutex lock;
  return lock;
}

// Owns a pair of FFTW plans over buffers of its own. Forward and Inverse copy through these
// buffers, so the caller's arrays need no FFTW alignment and the caller's bins survive the
// inverse.
class FftwRealFft final : public RealFft {
 public:
  explicit FftwRealFft(size_t size)
      : size_(size),
        samples_(fftw_alloc_real(size)),
        bins_(fftw_alloc_complex(size / 2 + 1)) {
    // Held while both plans are made. FFTW_ESTIMATE picks a plan by rules rather than by timing
    // trial runs, so making an object stays quick.
    std::lock_guard guard(PlannerLock());
    const int n = static_cast<int>(size);
    forward_ = fftw_plan_dft_r2c_1d(n, samples_, bins_, FFTW_ESTIMATE);
    inverse_ = fftw_plan_dft_c2r_1d(n, bins_, samples_, FFTW_ESTIMATE);
  }
  ~FftwRealFft() override {
    std::lock_guard guard(PlannerLock());
    fftw_destroy_plan(forward_);
    fftw_destroy_plan(inverse_);
    fftw_free(samples_);
    fftw_free(bins_);
  }
  FftwRealFft(const FftwRealFft&) = delete;
  FftwRealFft& operator=(const FftwRealFft&) = delete;

  size_t Size() const override { return size_; }

  void Forward(const double* samples, std::complex<double>* bins) override {
    std::copy(samples, samples + size_, samples_);
    fftw_execute(forward_);
    // The r2c plan writes size / 2 + 1 bins: for size 8, bins 0 through 4.
    for (size_t k = 0; k <= size_ / 2; ++k) bins[k] = {bins_[k][0], bins_[k][1]};
  }

  void Inverse(const std::complex<double>* bins, double* samples) override {
    for (size_t k = 0; k <= size_ / 2; ++k) bins_[k][0] = bins[k].real(), bins_[k][1] = bins[k].imag();
    fftw_execute(inverse_);  // c2r overwrites its input; ours is a copy
    // FFTW's c2r is unscaled, so Forward then Inverse would multiply by size; this factor makes
    // Inverse undo Forward.
    const double scale = 1.0 / static_cast<double>(size_);
    for (size_t i = 0; i < size_; ++i) samples[i] = samples_[i] * scale;
  }

 private:
  size_t size_;
  double* samples_;
  fftw_complex* bins_;
  fftw_plan forward_ = nullptr;
  fftw_plan inverse_ = nullptr;
};

}  // namespace

std::unique_ptr<RealFft> RealFft::Create(size_t size) { return std::make_unique<FftwRealFft>(size); }

}  // namespace audio
