// SPDX-License-Identifier: GPL-3.0-or-later
// Levels and distortion of an effect's output to a steady sine.
#pragma once

#include <cstddef>

namespace audio::measure {

struct ToneLevels {
  double peakDb = 0;      ///< dBFS: 0 is a sample of 1
  double rmsDb = 0;       ///< dBFS on the same scale: a full-scale sine is -3.0
  double thdPercent = 0;  ///< harmonics 2 to 10 (those below Nyquist) over the fundamental
  double dc = 0;          ///< the mean
};

/// `count` frames of output to a sine of `hertz`. THD is exact when the frames hold a whole
/// number of periods (one second does for any whole number of hertz).
ToneLevels AnalyseTone(const float* samples, size_t count, double hertz, double sampleRate);

}  // namespace audio::measure
