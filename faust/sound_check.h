// SPDX-License-Identifier: GPL-3.0-or-later
// A short probe through freshly compiled code, before it joins the rack: code that compiles
// can still put out NaN, a runaway level, a DC offset or nothing at all, and the model that
// wrote it should hear about that as it hears about a compiler error.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace faust {

/// Processes `frames` stereo frames; the output is cleared before each call.
using ProbeProcess = std::function<void(const float* const* in, float** out, size_t frames)>;

inline constexpr double kProbeRate = 48000;
inline constexpr size_t kProbeBlock = 512;
/// The loaded source's share of the probe, at most; the rest is silence, a sweep and noise.
inline constexpr size_t kProbeSourceFrames = 12288;
inline constexpr double kPeakLimitDb = 24;
inline constexpr double kDcLimitDb = -20;

/// What the probe is run on.
struct ProbeSubject {
  /// Has the voice convention's freq, gain and gate: silent without notes, as it should be.
  bool instrument = false;
  /// Takes no audio in (a generator): nothing it puts out is an answer to the probe.
  bool noInputs = false;
};

/// Runs the probe through `process`, with `source` (left and right, up to
/// `kProbeSourceFrames` of them) as its last part when not empty. The failures as sentences
/// for the model, one a line; empty when the output is sound.
std::string CheckSound(const ProbeProcess& process, const ProbeSubject& subject,
                       const std::vector<float>& sourceLeft = {},
                       const std::vector<float>& sourceRight = {});

/// True for the parameter names of an instrument: freq, gain and gate all there.
bool IsInstrument(const std::vector<std::string>& parameterNames);

}  // namespace faust
