// SPDX-License-Identifier: GPL-3.0-or-later
// The reverberation time of an impulse response.
#pragma once

#include <cstddef>
#include <optional>

namespace audio::measure {

/// RT60 in seconds from Schroeder's backward integration of `response` (lag 0 first): the
/// slope fitted to the energy decay between -5 and -25 dB, taken to -60 dB. Nothing when the
/// decay does not reach -25 dB, or gets there so fast (under 50 ms) that there is no tail to
/// speak of: filters and delays have no reverberation time.
std::optional<double> ReverbTime(const double* response, size_t count, double sampleRate);

}  // namespace audio::measure
