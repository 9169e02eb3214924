// SPDX-License-Identifier: GPL-3.0-or-later
// The plain FFT against the transform's definition, summed directly.
#include "audio/fft_plain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Uniform noise in [-1, 1), always the same for the same seed.
std::vector<double> Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-1, 1);
  std::vector<double> samples(size);
  for (double& s : samples) s = value(random);
  return samples;
}

// Sums x[i]·e^(−2πi·k·i/n) directly. The product k·i is reduced mod n in integers before the
// conversion to double, so the angle stays below 2π and keeps its precision: for n = 6144, k =
// 3072 and i = 6143, the product 18871296 becomes 3072, an angle of −π.
std::complex<double> DirectBin(const std::vector<double>& x, size_t k) {
  std::complex<double> sum;
  const double n = static_cast<double>(x.size());
  for (size_t i = 0; i < x.size(); ++i)
    sum += x[i] * std::polar(1.0, -2 * std::numbers::pi * static_cast<double>((k * i) % x.size()) / n);
  return sum;
}

// Powers of two, sizes whose half is odd or composite (Bluestein's path), and the smallest.
class PlainFft : public testing::TestWithParam<size_t> {};

TEST_P(PlainFft, MatchesTheDefinitionAndInverseUndoesForward) {
  const size_t size = GetParam();
  // Seeding with the size gives each size its own noise, which repeats from run to run.
  const std::vector<double> x = Noise(size, static_cast<unsigned>(size));
  auto fft = audio::MakePlainFft(size);
  ASSERT_EQ(fft->Size(), size);
  std::vector<std::complex<double>> bins(size / 2 + 1);
  fft->Forward(x.data(), bins.data());
  for (size_t k = 0; k < bins.size(); ++k)
    ASSERT_LT(std::abs(bins[k] - DirectBin(x, k)), 1e-9 * static_cast<double>(size)) << "bin " << k;
  std::vector<double> back(size);
  fft->Inverse(bins.data(), back.data());
  for (size_t i = 0; i < size; ++i) ASSERT_NEAR(back[i], x[i], 1e-12) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlainFft, testing::Values(2, 4, 6, 10, 64, 1000, 4096, 6144));

}  // namespace
