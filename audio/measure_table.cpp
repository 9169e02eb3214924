// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/measure_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace audio::measure {
namespace {

// Formats one number into a 64-byte buffer; snprintf truncates anything longer, so the returned
// string has at most 63 characters.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Hertz(double hertz) {
  // The unit switches at exactly 1000 Hz: 12500 shows as "12.50 kHz" and 440 as "440.0 Hz".
  return hertz >= 1000 ? Format("%.2f kHz", hertz / 1000) : Format("%.1f Hz", hertz);
}

std::string Edges(const BandEdges& edges) {
  // An absent edge is shown as lying beyond that end of the 20 Hz to 20 kHz range, and when both
  // are absent one phrase covers the two.
  if (!edges.low && !edges.high) return "none from 20 Hz to 20 kHz";
  return (edges.low ? Hertz(*edges.low) : "below 20 Hz") + ", " + (edges.high ? Hertz(*edges.high) : "above 20 kHz");
}

std::string Tone(const ToneLevels& tone) {
  return Format("peak %.1f dBFS", tone.peakDb) + Format(", RMS %.1f dBFS", tone.rmsDb) +
         Format(", THD %.3f%%", tone.thdPercent);
}

std::string Output(const ChannelResult& r) {
  // Checks run from most to least severe: non-finite output, then silence, then a DC offset read
  // from the quiet tone's mean, reported only from 1e-4 up with its sign kept by %+.
  if (!r.finite) return "not finite (NaN or infinity)";
  if (r.silent) return "silent";
  if (std::abs(r.quiet.dc) >= 1e-4) return Format("DC offset %+.4f", r.quiet.dc);
  return "finite, no DC";
}

struct Row {
  const char* label;
  std::function<std::string(const ChannelResult&)> value;
  bool needsSound;  // nothing to say about a silent or broken output
};

// The rows in display order; only "output" is filled for every channel, since it is the row that
// says why the others show "-".
const Row kRows[] = {
    {"output", Output, false},
    {"-3 dB points", [](const ChannelResult& r) { return Edges(r.minusThree); }, true},
    {"gain at 100 Hz", [](const ChannelResult& r) { return Format("%.1f dB", r.gain100); }, true},
    {"gain at 1 kHz", [](const ChannelResult& r) { return Format("%.1f dB", r.gain1k); }, true},
    {"gain at 10 kHz", [](const ChannelResult& r) { return Format("%.1f dB", r.gain10k); }, true},
    {"phase at 1 kHz", [](const ChannelResult& r) { return Format("%.1f deg", r.phase1k); }, true},
    {"latency", [](const ChannelResult& r) { return std::to_string(r.latency) + " frames"; }, true},
    {"1 kHz at -18 dBFS", [](const ChannelResult& r) { return Tone(r.quiet); }, true},
    {"1 kHz at 0 dBFS", [](const ChannelResult& r) { return Tone(r.loud); }, true},
    {"RT60", [](const ChannelResult& r) { return r.rt60 ? Format("%.2f s", *r.rt60) : std::string("no reverb tail"); }, true},
};

}  // namespace

std::vector<std::string> TableLines(const Measurement& measurement) {
  std::vector<std::string> lines;
  for (const Row& row : kRows) {
    std::vector<std::string> values;
    for (const ChannelResult& r : measurement.channels)
      values.push_back(!row.needsSound || (r.finite && !r.silent) ? row.value(r) : "-");
    // A line collapses to one value when every channel gives the same text, so two channels both
    // at "-0.1 dB" show it once; otherwise the values are joined in channel order.
    bool same = true;
    for (const std::string& v : values) same = same && v == values.front();
    // With no channels the line is only the padded label.
    std::string text = values.empty() ? "" : values.front();
    for (size_t c = 1; !same && c < values.size(); ++c) text += " | " + values[c];
    std::string label = row.label;
    // Pads the label to 20 characters, or to its length plus two when it is longer, so values line
    // up in one column yet never touch the label: "gain at 10 kHz" (14 characters) gets 6 spaces.
    label.resize(std::max<size_t>(label.size() + 2, 20), ' ');
    lines.push_back(label + text);
  }
  return lines;
}

}  // namespace audio::measure
