// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/workbench/probe_source.h"

#include <mutex>
#include <string>

#include "audio/audio_decoder.h"
#include "faust/sound_check.h"
#include "rack/audio_in.h"
#include "rack/workbench.h"

// The file name is copied under workbenchLock and decoded outside it, so decoding never holds the
// lock. Samples are taken two at a time as left and right, dropping a trailing odd one. Reading
// stops at kProbeSourceFrames frames, at the end of the file or at a failed read; frames read
// before a failure are kept.
void ProbeSourceFrames(std::vector<float>* left, std::vector<float>* right) {
  left->clear(), right->clear();
  std::string file;
  {
    std::lock_guard guard(workbenchLock);
    if (sources.empty()) return;
    file = sources.front()->file;
  }
  audio::AudioDecoder decoder;
  std::string error;
  if (!decoder.Open(file, &error)) return;
  std::vector<float> interleaved;
  auto result = audio::AudioDecoder::Result::Samples;
  while (left->size() < faust::kProbeSourceFrames && result == audio::AudioDecoder::Result::Samples) {
    result = decoder.Read(&interleaved);
    if (result == audio::AudioDecoder::Result::Failed) break;
    for (size_t n = 0; n + 1 < interleaved.size() && left->size() < faust::kProbeSourceFrames; n += 2)
      left->push_back(interleaved[n]), right->push_back(interleaved[n + 1]);
  }
}
