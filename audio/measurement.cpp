// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/measurement.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "audio/measure_decay.h"
#include "audio/measure_sweep.h"

namespace audio::measure {
namespace {

constexpr size_t kSweepFrames = size_t(1) << 17;  // 2.7 s at 48 kHz
constexpr double kSweepPeak = 0.25;                 // -12 dBFS: level-dependent effects stay near their normal work
constexpr size_t kWindowFrames = size_t(1) << 16;  // the frequency response's resolution, 0.7 Hz
constexpr size_t kBeforeZero = 4096;               // pre-ringing kept; the 2nd harmonic lies much earlier
// Seconds, all three: each tone lasts 0.25 + 1 + 0.5 = 1.75 s, of which one second is analysed
// after the settle time plus a latency of at most kSpare.
constexpr double kSettle = 0.25, kToneSeconds = 1, kSpare = 0.5;

// The test signals one after another, each followed by the tail's silence.
struct Program {
  std::vector<float> input;
  size_t recorded = 0;  // the sweep and its tail
  size_t tail = 0;
  // Start frames of the -18 dBFS and 0 dBFS tones within `input`, and the length each tone has.
  size_t quietAt = 0, loudAt = 0, toneFrames = 0;
};

void AppendTone(std::vector<float>& input, double peak, size_t frames, const Settings& s) {
  // A 5 ms linear fade-in, 240 frames at 48 kHz, so the tone does not begin with a step.
  const size_t fade = static_cast<size_t>(0.005 * s.sampleRate);
  for (size_t i = 0; i < frames; ++i) {
    const double rise = i < fade ? static_cast<double>(i) / static_cast<double>(fade) : 1.0;
    input.push_back(static_cast<float>(
        peak * rise * std::sin(2 * std::numbers::pi * kToneHertz * static_cast<double>(i) / s.sampleRate)));
  }
}

// Lays out sweep, silence, quiet tone, silence, loud tone. At 48 kHz with a 3 s tail: sweep 131072
// frames plus 144000 gives recorded = quietAt = 275072; each tone is 84000 frames; loudAt = 275072
// + 84000 + 144000 = 503072; the whole input is 587072 frames.
Program Lay(const Sweep& sweep, const Settings& s) {
  Program p;
  const size_t tail = p.tail = static_cast<size_t>(s.tailSeconds * s.sampleRate);
  p.input = sweep.signal;
  p.input.resize(p.input.size() + tail, 0.0f);
  // Only this first stretch, the sweep and its tail, goes to the deconvolver; the tones are
  // analysed separately from their own offsets.
  p.recorded = p.input.size();
  p.toneFrames = static_cast<size_t>((kSettle + kToneSeconds + kSpare) * s.sampleRate);
  p.quietAt = p.input.size();
  // -18 dB as a linear peak: 10^(-0.9), about 0.126.
  AppendTone(p.input, std::pow(10.0, -18.0 / 20), p.toneFrames, s);
  p.input.resize(p.input.size() + tail, 0.0f);
  p.loudAt = p.input.size();
  AppendTone(p.input, 1.0, p.toneFrames, s);
  return p;
}

// The whole program through `process`, block by block; false when cancelled.
bool Run(const Process& process, const Settings& s, const std::vector<float>& input,
         std::vector<std::vector<float>>& output, const std::function<bool()>& cancelled,
         const Progress& progress) {
  // One output buffer per channel, each as long as the whole program, so the analysis can index it
  // with the program's offsets.
  output.assign(s.channels, std::vector<float>(input.size(), 0.0f));
  // A block size of 0 is read as 1 so the loop still advances.
  const size_t blockFrames = std::max<size_t>(s.blockFrames, 1);
  std::vector<std::vector<float>> block(s.channels, std::vector<float>(blockFrames));
  std::vector<const float*> in(s.channels, nullptr);
  std::vector<float*> out(s.channels, nullptr);
  const double total = static_cast<double>(input.size()) / s.sampleRate;
  for (size_t at = 0; at < input.size(); at += blockFrames) {
    // Cancellation and progress are checked before each block, so the reported done time stays
    // below the total.
    if (cancelled && cancelled()) return false;
    if (progress) progress(static_cast<double>(at) / s.sampleRate, total);
    // The last block may be short: 587072 frames in 512-frame blocks leave 587072 - 1146 * 512 =
    // 320 frames for it.
    const size_t frames = std::min(blockFrames, input.size() - at);
    for (size_t c = 0; c < s.channels; ++c) {
      // Every channel is fed the same mono input, pointing straight into `input`.
      in[c] = input.data() + at;
      // The block buffers are zeroed before each call, as the Process contract promises, and stay
      // blockFrames long even when fewer frames are asked for.
      std::fill(block[c].begin(), block[c].end(), 0.0f);
      out[c] = block[c].data();
    }
    process(in.data(), out.data(), frames);
    for (size_t c = 0; c < s.channels; ++c) std::copy_n(block[c].begin(), frames, output[c].begin() + at);
  }
  return true;
}

// Returns `length` samples starting kBeforeZero before lag 0, so the window's own zero sits at
// kBeforeZero; `zero` is expected to be at least kBeforeZero, and samples past the end of `ir` are
// zero-filled.
ImpulseWindow Cut(const std::vector<double>& ir, size_t zero, size_t length) {
  ImpulseWindow window;
  window.zero = kBeforeZero;
  const size_t from = zero - kBeforeZero;
  window.samples.assign(ir.begin() + from, ir.begin() + std::min(ir.size(), from + length));
  window.samples.resize(length, 0.0);
  return window;
}

void Analyse(const std::vector<float>& out, const Program& p, Deconvolver& deconvolver,
             const ImpulseWindow& reference, const Settings& s, ChannelResult& r) {
  // Non-finite output ends the analysis at once, leaving every later field at its default; the
  // silence threshold 1e-5 is -100 dBFS.
  r.finite = std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); });
  if (!r.finite) return;
  r.silent = std::all_of(out.begin(), out.end(), [](float v) { return std::abs(v) < 1e-5f; });
  if (r.silent) return;
  const std::vector<double> ir = deconvolver.ImpulseResponse(out.data());
  const size_t zero = deconvolver.ZeroIndex();
  const ImpulseWindow window = Cut(ir, zero, kWindowFrames);
  // Every frequency-domain figure is taken against the reference window cut the same way, so both
  // share lag 0 and length.
  r.response = ResponseInBand(window, reference, s.sampleRate, kSweepFrom, kSweepTo);
  r.minusThree = MinusThreeDecibelPoints(r.response);
  r.gain100 = Decibels(std::abs(TransferAt(window, reference, 100, s.sampleRate)));
  r.gain10k = Decibels(std::abs(TransferAt(window, reference, 10000, s.sampleRate)));
  const auto at1k = TransferAt(window, reference, 1000, s.sampleRate);
  r.gain1k = Decibels(std::abs(at1k));
  // arg gives radians from -pi to pi, so the phase lies within -180 to 180 degrees, with the
  // latency's delay folded in.
  r.phase1k = std::arg(at1k) * 180 / std::numbers::pi;
  // Past the tail the recording ends and the deconvolution with it.
  const ImpulseWindow whole = Cut(ir, zero, kBeforeZero + p.tail);
  r.latency = PeakLag(whole);
  // The reverb time is measured only from lag 0 onward.
  r.rt60 = ReverbTime(whole.samples.data() + whole.zero, whole.samples.size() - whole.zero, s.sampleRate);
  // The steady part of each tone, once the effect's latency has passed.
  const size_t skip = static_cast<size_t>(kSettle * s.sampleRate) +
                      std::clamp<size_t>(static_cast<size_t>(std::max(0L, r.latency)), 0, static_cast<size_t>(kSpare * s.sampleRate));
  const size_t second = static_cast<size_t>(kToneSeconds * s.sampleRate);
  r.quiet = AnalyseTone(out.data() + p.quietAt + skip, second, kToneHertz, s.sampleRate);
  r.loud = AnalyseTone(out.data() + p.loudAt + skip, second, kToneHertz, s.sampleRate);
}

}  // namespace

// One sweep, one program and one deconvolver serve all channels; the reference is cut to the same
// window that each channel's response uses.
std::optional<Measurement> Measure(const Process& process, const Settings& settings,
                                   const std::function<bool()>& cancelled, const Progress& progress) {
  const Sweep sweep = MakeSweep(settings.sampleRate, kSweepFrom, kSweepTo, kSweepFrames, kSweepPeak);
  const Program program = Lay(sweep, settings);
  std::vector<std::vector<float>> output;
  // On cancellation everything processed so far is discarded.
  if (!Run(process, settings, program.input, output, cancelled, progress)) return std::nullopt;
  Deconvolver deconvolver(sweep, program.recorded);
  const ImpulseWindow reference = Cut(deconvolver.Reference(), deconvolver.ZeroIndex(), kWindowFrames);
  Measurement measurement;
  measurement.settings = settings;
  measurement.channels.resize(settings.channels);
  for (size_t c = 0; c < settings.channels; ++c)
    Analyse(output[c], program, deconvolver, reference, settings, measurement.channels[c]);
  return measurement;
}

}  // namespace audio::measure
