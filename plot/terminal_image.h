// SPDX-License-Identifier: GPL-3.0-or-later
// An image as the escape sequence a graphics-capable terminal shows it from.
#pragma once

#include <string>

#include "plot/image.h"

namespace plot {

enum class ImageProtocol { Sixel, Kitty };

/// Where the image goes on the terminal: `columns` x `rows` cells of `cellWidth` x
/// `cellHeight` pixels each.
struct CellBox {
  int columns = 80, rows = 24, cellWidth = 10, cellHeight = 20;
};

/// The sequence that draws `image` scaled into `box` at the cursor: a sixel image (ESC P ...
/// q ... ESC \) or kitty graphics commands (ESC _ G ... ESC \). Encoded by chafa.
std::string TerminalImage(const Image& image, ImageProtocol protocol, const CellBox& box);

}  // namespace plot
