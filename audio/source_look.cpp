// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/source_look.h"

namespace audio {

std::optional<SourceLook> LookAtSource(AUDIO_IN& source, const std::atomic<bool>& cancel,
                                       const std::function<void(double)>& progress, std::string* error) {
  SignalAnalysis before, after;
  const ChainBlockSink analyse = [&](const float* dry, const float* wet, size_t frames, size_t fileFrames) {
    before.Add(dry, fileFrames);
    after.Add(wet, fileFrames);
    // Frames past the file's end, frames - fileFrames of them (512 - 300 = 212), start 2 *
    // fileFrames floats into wet and go to after alone.
    after.Add(wet + 2 * fileFrames, frames - fileFrames, false);
    return true;
  };
  SourceLook look;
  if (!RunSourceChain(source, cancel, progress, analyse, &look.report, error)) return std::nullopt;
  // Reached only when the render ran through.
  look.before = before.Finish(), look.after = after.Finish();
  return look;
}

}  // namespace audio
