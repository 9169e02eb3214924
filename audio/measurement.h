// SPDX-License-Identifier: GPL-3.0-or-later
// Measuring an effect: test signals through a processing callback, and what its output says.
// The callback stands for anything that processes blocks (a rack entry, a plain function), so
// measuring knows nothing of plug-ins. Runs on the caller's thread, which it keeps busy for a
// few seconds of processing and analysis; it starts no threads.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "audio/measure_response.h"
#include "audio/measure_tone.h"

namespace audio::measure {

/// Processes `frames` frames: one pointer per channel in and out. The output is cleared before
/// each call.
using Process = std::function<void(const float* const* in, float** out, size_t frames)>;

struct Settings {
  double sampleRate = 48000;
  size_t channels = 2;
  size_t blockFrames = 512;
  double tailSeconds = 3;  ///< silence after each signal: the effect's tail and the IR's length
};

struct ChannelResult {
  bool finite = true;  ///< false: some output was NaN or infinite, and nothing else is known
  bool silent = false;
  FrequencyResponse response;
  BandEdges minusThree;
  double gain100 = 0, gain1k = 0, gain10k = 0;  ///< dB
  double phase1k = 0;                           ///< degrees from lag 0, latency included
  long latency = 0;                             ///< frames from input to the impulse's peak
  ToneLevels quiet, loud;                       ///< 1 kHz at -18 and 0 dBFS
  std::optional<double> rt60;                   ///< seconds
};

struct Measurement {
  Settings settings;
  std::vector<ChannelResult> channels;
};

constexpr double kSweepFrom = 20, kSweepTo = 20000;
constexpr double kToneHertz = 1000;

/// Told between blocks how many seconds of the test signals went through, of how many.
using Progress = std::function<void(double done, double total)>;

/// Runs the signals through `process` and analyses each output channel. `cancelled` is asked
/// between blocks; nothing is returned when it said yes.
std::optional<Measurement> Measure(const Process& process, const Settings& settings,
                                   const std::function<bool()>& cancelled = {},
                                   const Progress& progress = {});

}  // namespace audio::measure
