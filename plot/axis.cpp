// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/axis.h"

#include <cmath>
#include <cstdio>

namespace plot {
namespace {

std::string Number(double value) {
  char text[32];
  // Anything within 1e-9 of zero prints as "0", so a tick reached by adding steps (say -2.7e-17
  // where 0 was meant) is not labelled in exponent form or as "-0"; "%g" keeps six significant
  // digits.
  std::snprintf(text, sizeof text, "%g", std::fabs(value) < 1e-9 ? 0.0 : value);
  return text;
}

std::string Hertz(double hertz) {
  // Thousands are written with a "k": 1000 gives "1k", 2500 gives "2.5k", 500 stays "500".
  return hertz >= 1000 ? Number(hertz / 1000) + "k" : Number(hertz);
}

double RoundStep(double span, size_t most) {
  // The span is split into `most - 1` gaps and the gap is rounded up to 1, 2, 5 or 10 times a
  // power of ten; for a span of 60 and `most` 5, rough is 15, power 10, and the step is 20.
  const double rough = span / static_cast<double>(most > 1 ? most - 1 : 1);
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0, 10.0})
    if (factor * power >= rough) return factor * power;
  return 10 * power;
}

std::vector<Tick> Thinned(std::vector<Tick> ticks, size_t most) {
  if (most == 0) return {};
  size_t every = 1;
  while ((ticks.size() + every - 1) / every > most) ++every;
  std::vector<Tick> kept;
  for (size_t i = 0; i < ticks.size(); i += every) kept.push_back(ticks[i]);
  return kept;
}

std::vector<Tick> Linear(double low, double high, size_t most, bool seconds) {
  // The negated test also rejects a NaN bound, not only an empty or inverted range.
  if (!(high > low) || most == 0) return {};
  const double step = RoundStep(high - low, most);
  std::vector<Tick> ticks;
  // Starts at the first multiple of the step at or above `low`; the billionth-of-a-step slack
  // keeps `high` itself when repeated addition lands just past it. For -3..12 with `most` 5 the
  // step is 5 and the ticks are 0, 5, 10.
  for (double v = std::ceil(low / step) * step; v <= high + step * 1e-9; v += step)
    ticks.push_back({v, Number(v) + (seconds ? " s" : "")});
  return Thinned(ticks, most);
}

}  // namespace

double XFraction(const Panel& panel, double x) {
  if (panel.scale == Scale::LogHertz) {
    // A frequency of zero or below has no logarithm; -1 places it left of the panel.
    if (x <= 0) return -1;
    // For 20..20000 Hz, 632 Hz gives ln(31.6)/ln(1000), about 0.5.
    return std::log(x / panel.from) / std::log(panel.to / panel.from);
  }
  return (x - panel.from) / (panel.to - panel.from);
}

double YFraction(const Panel& panel, double y) { return (y - panel.low) / (panel.high - panel.low); }

std::vector<Tick> XTicks(const Panel& panel, size_t most) {
  if (panel.scale == Scale::Seconds) return Linear(panel.from, panel.to, most, true);
  // 1-2-5 in each decade where there is room, else the decades alone.
  std::vector<Tick> ticks;
  // The first pass tries 1-2-5 per decade, the second only the decades: 20..20000 Hz gives ten
  // ticks (20, 50, 100 ... 10k, 20k) in the first pass, and 100, 1k, 10k in the second.
  for (const std::vector<double>& steps : {std::vector<double>{1, 2, 5}, std::vector<double>{1}}) {
    ticks.clear();
    // Decades start at 1 Hz, so no tick below 1 Hz is ever made.
    for (double decade = 1; decade <= panel.to; decade *= 10)
      for (double step : steps)
        if (const double hz = step * decade; hz >= panel.from && hz <= panel.to) ticks.push_back({hz, Hertz(hz)});
    if (ticks.size() <= most) return ticks;
  }
  // Reached only when even the decades alone are more than `most`.
  return Thinned(ticks, most);
}

std::vector<Tick> YTicks(const Panel& panel, size_t most) { return Linear(panel.low, panel.high, most, false); }

}  // namespace plot
