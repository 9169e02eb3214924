// SPDX-License-Identifier: GPL-3.0-or-later
// A figure drawn into pixels, kept in memory for a PNG file or a terminal image.
#pragma once

#include <cstdint>
#include <vector>

#include "plot/figure.h"

namespace plot {

/// Opaque pixels, 32 bits each in cairo's native ARGB order (B, G, R, A bytes on x86), rows
/// of `stride` bytes.
struct Image {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> pixels;
};

/// Draws `figure` on a dark background: the panels stacked, each with its grid, labels and
/// curves, and a key of the curves' names. Sizes below 160 x 120 are raised to that.
Image DrawFigure(const Figure& figure, int width, int height);

}  // namespace plot
