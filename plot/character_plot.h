// SPDX-License-Identifier: GPL-3.0-or-later
// A figure in Unicode braille characters, for terminals that show no images.
#pragma once

#include <string>
#include <vector>

#include "plot/figure.h"

namespace plot {

/// The figure as lines `columns` wide (no line end): a title line with the curves' names in
/// their colours, then per panel `rows` lines of braille dots (2 x 4 per character) with y
/// labels on the left and a line of x labels under them. Colours are ANSI escapes; each
/// line ends with them reset.
std::vector<std::string> CharacterPlot(const Figure& figure, int columns, int rows);

}  // namespace plot
