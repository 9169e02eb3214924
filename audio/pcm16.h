// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion of float samples to the 16-bit samples devices and files take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace audio {

inline constexpr double kPcmScale = 32767.5;

/// Appends 16-bit samples: each float clipped to [-1, 1], times 32767.5, cut toward zero.
void AppendPcm16(const float* samples, size_t count, std::vector<int16_t>* pcm);

}  // namespace audio
