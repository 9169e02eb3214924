// SPDX-License-Identifier: GPL-3.0-or-later
// The plain FFT that Windows measures with against FFTW, at the sizes measurements use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "audio/fft.h"
#include "audio/fft_plain.h"

namespace {

TEST(PlainFftAgainstFftw, SameBinsAndSamplesAtMeasurementSizes) {
  // Two power-of-two sizes and 3 × 2^14 = 49152, which is not a power of two. The input is
  // reseeded with 7 at each size, so a failing size reproduces on its own.
  for (size_t size : {size_t(1) << 16, size_t(1) << 19, size_t(3) << 14}) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<double> x(size);
    for (double& s : x) s = value(random);
    auto plain = audio::MakePlainFft(size), fftw = audio::RealFft::Create(size);
    // A real input of n samples has n/2 + 1 distinct bins, from bin 0 to bin n/2 inclusive.
    std::vector<std::complex<double>> ours(size / 2 + 1), theirs(size / 2 + 1);
    plain->Forward(x.data(), ours.data());
    fftw->Forward(x.data(), theirs.data());
    double worst = 0;
    for (size_t k = 0; k < ours.size(); ++k) worst = std::max(worst, std::abs(ours[k] - theirs[k]));
    EXPECT_LT(worst, 1e-8) << "size " << size;
    std::vector<double> back(size);
    // Inverse is given FFTW's bins rather than its own, so an error in Forward cannot cancel out
    // here; getting x back to 1e-12 means Inverse already includes the 1/n scaling.
    plain->Inverse(theirs.data(), back.data());
    double worstSample = 0;
    for (size_t i = 0; i < size; ++i) worstSample = std::max(worstSample, std::abs(back[i] - x[i]));
    EXPECT_LT(worstSample, 1e-12) << "size " << size;
  }
}

}  // namespace
