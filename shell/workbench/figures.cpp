// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/workbench/figures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace {

// The first curve or channel gets the first colour and the second gets the other. RGB is used for
// drawn images, the ANSI code for character plots.
constexpr uint32_t kFirstRgb = 0x4fc3f7, kSecondRgb = 0xffb74d;
constexpr int kFirstAnsi = 36, kSecondAnsi = 33;
constexpr size_t kPoints = 480;
// A NaN y value breaks a curve into separate lines.
constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

// A panel's top on a 6 dB grid above the highest value, and `span` below it.
void DecibelRange(plot::Panel* panel, double span, double step) {
  double most = -std::numeric_limits<double>::infinity();
  for (const plot::Curve& curve : panel->curves)
    for (double y : curve.y)
      if (std::isfinite(y)) most = std::max(most, y);
  if (!std::isfinite(most)) most = 0;
  // With a step of 6, a highest value of -3.2 gives ceil(-0.54) = 0, so high is 6 and, for a span
  // of 72, low is -66. A value of 12.03 counts as on the 12 line and gives 18, while 12.1 gives
  // 24. With no finite value at all, the top is one step.
  panel->high = step * std::ceil((most - 0.05) / step) + step;  // a hair above a line is on it
  panel->low = panel->high - span;
}

// A response thinned to points spaced evenly in log frequency: the power averaged over the
// bins between points (a reverb's dense notches would otherwise fill the picture), the phase
// of the bin nearest each point, broken where it wraps.
void Thinned(const audio::measure::FrequencyResponse& response, plot::Curve* magnitude, plot::Curve* phase) {
  const std::vector<double>& hz = response.hertz;
  // Each point covers a band one step wide in frequency ratio, with kPoints bands across the
  // sweep.
  const double step = std::pow(audio::measure::kSweepTo / audio::measure::kSweepFrom, 1.0 / kPoints);
  double lastPhase = kGap;
  for (double low = audio::measure::kSweepFrom; low < audio::measure::kSweepTo; low *= step) {
    const auto from = std::lower_bound(hz.begin(), hz.end(), low);
    // Takes the bins in [low, low·step). A band with no bin borrows the next bin, so every point
    // has a value, and the loop ends once no bin is left.
    auto to = std::lower_bound(from, hz.end(), low * step);
    if (from == hz.end()) break;
    if (to == from) ++to;
    double power = 0;
    // Averaged as power, not as dB: bins at 0 and -10 dB give (1 + 0.1) / 2 = 0.55, about -2.6 dB.
    // The 1e-30 keeps log10 away from zero.
    for (auto at = from; at != to; ++at) power += std::pow(10.0, response.decibels[size_t(at - hz.begin())] / 10);
    const size_t mid = size_t(from - hz.begin()) + size_t(to - from) / 2;
    magnitude->x.push_back(hz[mid]), magnitude->y.push_back(10 * std::log10(power / double(to - from) + 1e-30));
    const double degrees = response.degrees[mid];
    // A jump of more than 180 degrees is a wrap, such as 170 to -175. A NaN point between the two
    // stops the line from crossing the panel.
    if (std::isfinite(lastPhase) && std::fabs(degrees - lastPhase) > 180) phase->x.push_back(hz[mid]), phase->y.push_back(kGap);
    phase->x.push_back(hz[mid]), phase->y.push_back(degrees);
    lastPhase = degrees;
  }
}

// Compares only y values, within 0.05, and treats two NaNs as equal; x values are not compared.
bool SameCurve(const plot::Curve& a, const plot::Curve& b) {
  if (a.y.size() != b.y.size()) return false;
  for (size_t i = 0; i < a.y.size(); ++i)
    if (std::fabs(a.y[i] - b.y[i]) > 0.05 && !(std::isnan(a.y[i]) && std::isnan(b.y[i]))) return false;
  return true;
}

plot::Curve Coloured(const std::string& name, bool first) {
  plot::Curve curve;
  curve.name = name;
  curve.rgb = first ? kFirstRgb : kSecondRgb;
  curve.ansiColour = first ? kFirstAnsi : kSecondAnsi;
  return curve;
}

}  // namespace

plot::Figure MeasurementFigure(const audio::measure::Measurement& measurement, const std::string& title) {
  plot::Figure figure;
  figure.title = title;
  plot::Panel magnitude, phase;
  magnitude.unit = "dB", phase.unit = "°";
  magnitude.from = phase.from = audio::measure::kSweepFrom, magnitude.to = phase.to = audio::measure::kSweepTo;
  phase.low = -180, phase.high = 180;
  static const char* const kNames[] = {"left", "right"};
  // Only the first two channels are drawn.
  for (size_t c = 0; c < measurement.channels.size() && c < 2; ++c) {
    const audio::measure::ChannelResult& channel = measurement.channels[c];
    if (!channel.finite || channel.silent) continue;
    plot::Curve level = Coloured(kNames[c], c == 0), turn = Coloured(kNames[c], c == 0);
    Thinned(channel.response, &level, &turn);
    // A right channel that matches the left in both panels is folded into the left curve, which is
    // renamed "left and right". If the left channel was skipped, the right one stands alone.
    if (c == 1 && !magnitude.curves.empty() && SameCurve(magnitude.curves[0], level) && SameCurve(phase.curves[0], turn)) {
      magnitude.curves[0].name = phase.curves[0].name = "left and right";
      continue;
    }
    magnitude.curves.push_back(std::move(level)), phase.curves.push_back(std::move(turn));
  }
  DecibelRange(&magnitude, 72, 6);
  figure.panels = {std::move(magnitude), std::move(phase)};
  return figure;
}

plot::Figure LookFigure(const audio::SourceLook& look, const std::string& title) {
  plot::Figure figure;
  figure.title = title;
  plot::Panel spectrum, level;
  spectrum.unit = level.unit = "dB";
  level.scale = plot::Scale::Seconds;
  level.from = 0, level.to = 0.1;
  for (const auto& [signal, name, first] : {std::tuple{&look.before, "before", true}, std::tuple{&look.after, "after", false}}) {
    plot::Curve curve = Coloured(name, first);
    curve.x = signal->hertz, curve.y = signal->spectrumDecibels;
    spectrum.curves.push_back(std::move(curve));
    curve = Coloured(name, first);
    curve.x = signal->seconds, curve.y = signal->levelDecibels;
    // The level panel shows at least 0.1 s, or up to 0.05 s past the last time of the longer
    // signal.
    if (!curve.x.empty()) level.to = std::max(level.to, curve.x.back() + 0.05);
    level.curves.push_back(std::move(curve));
  }
  DecibelRange(&spectrum, 90, 10);
  DecibelRange(&level, 60, 10);
  figure.panels = {std::move(spectrum), std::move(level)};
  return figure;
}
