// SPDX-License-Identifier: GPL-3.0-or-later
// Ears first: a block that is not finite or far beyond full scale never reaches a device or a
// file. The entry that made it is passed by until the user reloads it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rack {

enum class Refusal : int32_t { kNone = 0, kNotFinite = 1, kBeyondFullScale = 2 };

/// +24 dBFS: what lies past it is a fault, not a loud sound.
inline constexpr float kLoudestSample = 15.848932f;

/// Why a block of `frames` left and right samples must go no further; kNone when it may.
Refusal CheckBlock(const float* left, const float* right, size_t frames);

/// The words that follow an entry's name: "produced samples far beyond full scale".
const char* RefusalText(Refusal refusal);

}  // namespace rack
