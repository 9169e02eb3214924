// SPDX-License-Identifier: GPL-3.0-or-later
// A source through its current chain into a WAV file, as fast as the machine allows.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct AUDIO_IN;
struct VST;

namespace audio {

struct RenderReport {
  double seconds = 0;      // of sound written, the effects' tail included
  double tailSeconds = 0;  // of that, after the end of the file
  // Entries whose render instance crashed or stopped responding, and why: the render went on
  // without them from there.
  std::vector<std::pair<std::shared_ptr<VST>, std::string>> bypassed;
};

/// One block of a source through its chain, both interleaved stereo and `frames` long:
/// `dry` the source's frames, `wet` what the chain made of them. Only the first `fileFrames`
/// come from the file; after them `dry` is silence and `wet` the chain's tail. False stops
/// the run, with the sink having said why in the run's `error`.
using ChainBlockSink =
    std::function<bool(const float* dry, const float* wet, size_t frames, size_t fileFrames)>;

/// Runs `source` from its start through the chain as RenderSource does, block by block into
/// `sink`, the chain's tail included. False with `error` set when the source cannot be
/// decoded, an entry cannot be had, `cancel` is set ("cancelled") or the sink said stop.
bool RunSourceChain(AUDIO_IN& source, const std::atomic<bool>& cancel,
                    const std::function<void(double)>& progress, const ChainBlockSink& sink,
                    RenderReport* report, std::string* error);

/// Writes `source` from its start through its chain as a 48 kHz 16-bit stereo WAV file
/// `target`, then feeds silence until the chain's output stays below -90 dB (10 s at most).
/// The chain's entries run as instances of the render's own, loaded with the same settings,
/// so that a render is the same whether or not the source plays meanwhile. `progress` is told
/// the seconds written now and then. The file appears only when complete:
/// on failure or when `cancel` is set it is not there, and `error` says why.
bool RenderSource(AUDIO_IN& source, const std::string& target, const std::atomic<bool>& cancel,
                  const std::function<void(double)>& progress, RenderReport* report,
                  std::string* error);

}  // namespace audio
