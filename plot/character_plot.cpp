// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/character_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "plot/axis.h"

namespace plot {
namespace {

// Display columns of UTF-8 text: every byte that does not continue a character.
size_t Columns(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xc0) != 0x80; }));
}

std::string Padded(const std::string& text, size_t width) {
  const size_t used = Columns(text);
  // Right-aligns; text already wider than `width` comes back unpadded, so its row sits further
  // right.
  return used >= width ? text : std::string(width - used, ' ') + text;
}

// An SGR escape; code 0 resets to the terminal's default colours.
std::string Colour(int code) { return "\x1b[" + std::to_string(code) + "m"; }

// Dots in a grid of cells; each cell remembers the colour of the last curve that touched it.
class DotGrid {
 public:
  // Each cell is one braille character of 2 x 4 dots; `bits_` holds its dot pattern and `colours_`
  // its colour, both row-major, one entry per cell.
  DotGrid(int cells, int rows) : cells_(cells), rows_(rows), bits_(size_t(cells) * size_t(rows)), colours_(bits_.size()) {}
  int DotsWide() const { return cells_ * 2; }
  int DotsHigh() const { return rows_ * 4; }

  void Line(int x0, int y0, int x1, int y1, int colour) {
    // Integer Bresenham: `dy` is kept negative and `error` tracks how far the drawn dots are off
    // the true line.
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    for (int error = dx + dy;;) {
      Set(x0, y0, colour);
      if (x0 == x1 && y0 == y1) break;
      const int twice = 2 * error;
      if (twice >= dy) error += dy, x0 += sx;
      // Both steps can happen in one turn, which moves the line diagonally.
      if (twice <= dx) error += dx, y0 += sy;
    }
  }

  std::string Row(int row) const {
    std::string out;
    int current = 0;
    for (int cell = 0; cell < cells_; ++cell) {
      const size_t at = size_t(row) * size_t(cells_) + size_t(cell);
      // An escape is written only where a cell has dots and its colour differs from the last one
      // written, so blank cells add no bytes.
      if (bits_[at] && colours_[at] != current) out += Colour(current = colours_[at]);
      // Dots 0x41 give U+2841, written as the bytes E2 A1 81.
      const unsigned code = 0x2800u + bits_[at];  // three bytes of UTF-8 each
      out += static_cast<char>(0xe0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (code & 0x3f));
    }
    return out + Colour(0);
  }

 private:
  void Set(int x, int y, int colour) {
    // Dots off the grid are dropped, which clips lines that run past the panel.
    if (x < 0 || y < 0 || x >= DotsWide() || y >= DotsHigh()) return;
    // Braille numbering: the left column is bits 0x01, 0x02, 0x04, 0x40 from top to bottom, the
    // right column 0x08, 0x10, 0x20, 0x80.
    static constexpr uint8_t kBits[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
    const size_t at = size_t(y / 4) * size_t(cells_) + size_t(x / 2);
    bits_[at] |= kBits[y % 4][x % 2];
    colours_[at] = colour;
  }

  int cells_, rows_;
  std::vector<uint8_t> bits_;
  std::vector<int> colours_;
};

void DrawCurve(const Panel& panel, const Curve& curve, DotGrid& grid) {
  bool drawing = false;
  int lastX = 0, lastY = 0;
  for (size_t i = 0; i < curve.x.size() && i < curve.y.size(); ++i) {
    // A non-finite point breaks the line: the next finite point starts afresh instead of joining
    // across the gap.
    if (!std::isfinite(curve.x[i]) || !std::isfinite(curve.y[i])) {
      drawing = false;
      continue;
    }
    // x is not clamped: points outside the range land off the grid, and only the visible part of a
    // line towards them is drawn.
    const int x = static_cast<int>(std::lround(XFraction(panel, curve.x[i]) * (grid.DotsWide() - 1)));
    const double up = std::clamp(YFraction(panel, curve.y[i]), 0.0, 1.0);
    // Row 0 is the top, so the fraction is turned upside down; y was clamped above, so values out
    // of range sit on the top or bottom edge.
    const int y = static_cast<int>(std::lround((1 - up) * (grid.DotsHigh() - 1)));
    if (drawing) grid.Line(lastX, lastY, x, y, curve.ansiColour);
    else grid.Line(x, y, x, y, curve.ansiColour);
    drawing = true, lastX = x, lastY = y;
  }
}

// The labels under a panel, each centred on its tick where it does not run into the last.
std::string XLabels(const Panel& panel, size_t indent, int cells) {
  std::string line(indent, ' ');
  const std::string unit = panel.scale == Scale::LogHertz ? " Hz" : "";
  // Allows about one label per five cells.
  for (const Tick& tick : XTicks(panel, static_cast<size_t>(cells / 5 + 1))) {
    const long centre = long(indent) + std::lround(XFraction(panel, tick.value) * (cells - 1));
    // A label starts centred on its tick, but never before one blank column past the previous
    // label; the first label gets no gap.
    const long start = std::max<long>(long(line.size()) + (line.size() > indent ? 1 : 0), centre - long(tick.label.size()) / 2);
    // Room is kept for the unit at the end: an axis without it says nothing.
    if (start + long(tick.label.size() + unit.size()) > long(indent) + cells) break;
    line.append(size_t(start) - line.size(), ' ');
    line += tick.label;
  }
  return line + unit;
}

std::vector<std::string> PanelLines(const Panel& panel, int columns, int rows) {
  // At most about one y label for every two rows.
  const std::vector<Tick> ticks = YTicks(panel, static_cast<size_t>(rows / 2 + 1));
  size_t labelWidth = 0;
  for (const Tick& tick : ticks) labelWidth = std::max(labelWidth, Columns(tick.label + " " + panel.unit));
  // The dot area never falls below 8 cells, even when the labels leave less room, so lines can
  // then run wider than `columns`.
  const int cells = std::max(columns - static_cast<int>(labelWidth) - 1, 8);
  DotGrid grid(cells, rows);
  for (const Curve& curve : panel.curves) DrawCurve(panel, curve, grid);
  std::vector<std::string> labels(static_cast<size_t>(rows));
  for (const Tick& tick : ticks) {
    const long dot = std::lround((1 - YFraction(panel, tick.value)) * (grid.DotsHigh() - 1));
    // Four dot rows make one character row; two ticks that fall on the same row leave only the
    // later label.
    labels[size_t(std::clamp<long>(dot / 4, 0, rows - 1))] = tick.label + " " + panel.unit;
  }
  std::vector<std::string> lines;
  for (int row = 0; row < rows; ++row) {
    const std::string& label = labels[size_t(row)];
    lines.push_back(Padded(label, labelWidth) + (label.empty() ? "│" : "┤") + grid.Row(row));
  }
  // The indent covers the label column and the axis character, so x labels line up with the dots.
  lines.push_back(XLabels(panel, labelWidth + 1, cells));
  return lines;
}

std::string Heading(const Figure& figure) {
  std::string line = figure.title;
  std::vector<std::string> named;
  for (const Panel& panel : figure.panels) {
    for (const Curve& curve : panel.curves) {
      // A name is keyed once across all panels, in the colour of its first curve.
      if (curve.name.empty() || std::find(named.begin(), named.end(), curve.name) != named.end()) continue;
      named.push_back(curve.name);
      line += "  " + Colour(curve.ansiColour) + "━ " + curve.name + Colour(0);
    }
  }
  return line;
}

}  // namespace

std::vector<std::string> CharacterPlot(const Figure& figure, int columns, int rows) {
  std::vector<std::string> lines{Heading(figure)};
  for (const Panel& panel : figure.panels) {
    // Each panel gets at least two rows.
    std::vector<std::string> more = PanelLines(panel, columns, std::max(rows, 2));
    lines.insert(lines.end(), more.begin(), more.end());
  }
  return lines;
}

}  // namespace plot
