// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/pcm16.h"

#include <algorithm>

namespace audio {

void AppendPcm16(const float* samples, size_t count, std::vector<int16_t>* pcm) {
  pcm->reserve(pcm->size() + count);
  for (size_t i = 0; i < count; ++i) {
    // NaN from a broken plug-in would make the conversion undefined; it plays as silence.
    const float x = samples[i] == samples[i] ? std::clamp(samples[i], -1.0f, 1.0f) : 0.0f;
    pcm->push_back(static_cast<int16_t>(x * kPcmScale));
  }
}

}  // namespace audio
