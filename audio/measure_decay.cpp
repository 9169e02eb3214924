// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/measure_decay.h"

#include <cmath>
#include <vector>

namespace audio::measure {
namespace {

// The energy left from each sample to the end, in dB below the total.
std::vector<double> EnergyDecay(const double* response, size_t count) {
  std::vector<double> decay(count);
  double left = 0;
  for (size_t i = count; i-- > 0;) decay[i] = left += response[i] * response[i];
  const double total = left;
  for (double& value : decay) value = value > 0 ? 10 * std::log10(value / total) : -400;
  return decay;
}

}  // namespace

std::optional<double> ReverbTime(const double* response, size_t count, double sampleRate) {
  if (count == 0) return std::nullopt;
  const std::vector<double> decay = EnergyDecay(response, count);
  if (!(decay[0] > -1)) return std::nullopt;  // no energy at all
  size_t start = 0;
  while (start < count && decay[start] > -5) ++start;
  size_t end = start;
  while (end < count && decay[end] > -25) ++end;
  if (end >= count || static_cast<double>(end - start) < 0.05 * sampleRate) return std::nullopt;
  // Least squares over the stretch: dB against seconds.
  double st = 0, sd = 0, stt = 0, std_ = 0;
  const double n = static_cast<double>(end - start);
  for (size_t i = start; i < end; ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    st += t, sd += decay[i], stt += t * t, std_ += t * decay[i];
  }
  const double slope = (n * std_ - st * sd) / (n * stt - st * st);
  if (!(slope < 0)) return std::nullopt;
  return -60 / slope;
}

}  // namespace audio::measure
