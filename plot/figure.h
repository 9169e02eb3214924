// SPDX-License-Identifier: GPL-3.0-or-later
// What a picture shows, apart from how it is drawn: panels of curves over a shared kind of
// x axis. The PNG, the terminal image and the character plot all draw from this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plot {

enum class Scale { LogHertz, Seconds };

struct Curve {
  std::string name;          ///< in the key; peer text is made terminal-safe before it gets here
  uint32_t rgb = 0xffffff;   ///< for pixels
  int ansiColour = 37;       ///< for the character plot
  std::vector<double> x, y;  ///< a NaN in y breaks the line there
};

struct Panel {
  std::string unit;                 ///< "dB", "°"
  double low = 0, high = 1;         ///< the y range shown; values beyond are clipped
  Scale scale = Scale::LogHertz;
  double from = 20, to = 20000;     ///< the x range shown
  std::vector<Curve> curves;
};

struct Figure {
  std::string title;
  std::vector<Panel> panels;
};

}  // namespace plot
