// SPDX-License-Identifier: GPL-3.0-or-later
// A real FFT with no library behind it, for systems where none is at hand: radix 2 for powers
// of two, Bluestein's chirp for other sizes.
#pragma once

#include <memory>

#include "audio/fft.h"

namespace audio {

/// `size` is even and at least 2.
std::unique_ptr<RealFft> MakePlainFft(size_t size);

}  // namespace audio
