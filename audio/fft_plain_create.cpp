// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/fft_plain.h"

namespace audio {

std::unique_ptr<RealFft> RealFft::Create(size_t size) { return MakePlainFft(size); }

}  // namespace audio
