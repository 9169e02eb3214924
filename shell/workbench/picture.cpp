// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/workbench/picture.h"

#include <algorithm>

#include "plot/character_plot.h"
#include "plot/image.h"
#include "plot/png_file.h"
#include "plot/terminal_image.h"
#include "platform/console.h"
#include "platform/terminal.h"
#include "platform/terminal_images.h"

using platform::ConsoleWrite;

namespace {

constexpr int kPngWidth = 1200, kPngHeight = 800;
// When the terminal does not give its cells' size in pixels: a common one.
constexpr int kCellWidth = 10, kCellHeight = 20;

void ShowImage(const plot::Figure& figure, plot::ImageProtocol protocol, const platform::TerminalSize& size) {
  plot::CellBox box;
  box.cellWidth = size.cellWidth > 0 ? size.cellWidth : kCellWidth;
  box.cellHeight = size.cellHeight > 0 ? size.cellHeight : kCellHeight;
  box.columns = std::clamp(size.columns - 1, 20, 120);
  // About two thirds as high as wide, leaving the prompt's line on the screen.
  box.rows = std::clamp(box.columns * box.cellWidth * 2 / 3 / box.cellHeight, 6, std::max(size.rows - 2, 6));
  const plot::Image image = plot::DrawFigure(figure, box.columns * box.cellWidth, box.rows * box.cellHeight);
  ConsoleWrite(plot::TerminalImage(image, protocol, box) + "\r\n");
}

void ShowCharacters(const plot::Figure& figure, const platform::TerminalSize& size) {
  const int panels = std::max<int>(static_cast<int>(figure.panels.size()), 1);
  // Each panel adds a line of labels, the figure a title line; the prompt keeps one.
  const int rows = std::clamp((size.rows - 2) / panels - 1, 4, 16);
  std::string out;
  for (const std::string& line : plot::CharacterPlot(figure, std::max(size.columns - 1, 40), rows)) out += line + "\r\n";
  ConsoleWrite(out);
}

}  // namespace

void ShowFigure(const plot::Figure& figure, const std::string& file) {
  if (!file.empty()) {
    std::string error;
    if (plot::WritePng(plot::DrawFigure(figure, kPngWidth, kPngHeight), file, &error)) {
      ConsoleWrite("\x1b[34mPicture -> " + file + ".\x1b[0m\r\n");
    } else {
      ConsoleWrite("\x1b[31mCannot write the picture to " + error + ".\x1b[0m\r\n");
    }
  }
  if (!platform::StandardOutputIsTerminal()) return;
  const platform::TerminalSize size = platform::OutputTerminalSize();
  switch (platform::AskTerminalImages()) {
    case platform::TerminalImages::Sixel: return ShowImage(figure, plot::ImageProtocol::Sixel, size);
    case platform::TerminalImages::Kitty: return ShowImage(figure, plot::ImageProtocol::Kitty, size);
    case platform::TerminalImages::None: return ShowCharacters(figure, size);
  }
}
