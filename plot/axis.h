// SPDX-License-Identifier: GPL-3.0-or-later
// Where values fall along a panel's axes and which of them get a label; shared by every way
// of drawing so that the PNG and the character plot read alike.
#pragma once

#include <string>
#include <vector>

#include "plot/figure.h"

namespace plot {

struct Tick {
  double value = 0;
  std::string label;
};

/// 0 at `from`, 1 at `to`; logarithmic for frequencies. Outside the range it goes beyond.
double XFraction(const Panel& panel, double x);
/// 0 at `low`, 1 at `high`.
double YFraction(const Panel& panel, double y);

/// Labelled x ticks: 20, 50, 100, 200, 500, 1k... for frequencies, whole seconds otherwise.
/// At most `most` of them, evenly thinned.
std::vector<Tick> XTicks(const Panel& panel, size_t most);
/// Round steps (1, 2, 5 times a power of ten) between low and high, at most `most`.
std::vector<Tick> YTicks(const Panel& panel, size_t most);

}  // namespace plot
