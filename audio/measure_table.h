// SPDX-License-Identifier: GPL-3.0-or-later
// A measurement as the short table the console shows.
#pragma once

#include <string>
#include <vector>

#include "audio/measurement.h"

namespace audio::measure {

/// One line per quantity, the label padded to a column: "gain at 10 kHz    -42.7 dB". When
/// the channels differ, each line gives every channel's value in order, split by " | ".
std::vector<std::string> TableLines(const Measurement& measurement);

}  // namespace audio::measure
