// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "plot/axis.h"

namespace plot {
namespace {

using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;
using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

struct Box {
  // The plotting area of a panel in pixels, without its labels.
  double left, top, width, height;
};

void Colour(cairo_t* cr, uint32_t rgb, double alpha = 1) {
  // Splits 0xRRGGBB into red, green and blue from 0 to 1.
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, alpha);
}

void Text(cairo_t* cr, double x, double y, const std::string& text, double alignX) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  // `alignX` 0 puts the text's start at `x`, 0.5 centres it and 1 ends it there, measured by its
  // advance width.
  cairo_move_to(cr, x - alignX * extents.x_advance, y);
  cairo_show_text(cr, text.c_str());
}

void Grid(cairo_t* cr, const Panel& panel, const Box& box, double font) {
  cairo_set_line_width(cr, 1);
  // About one x label per four font sizes of width.
  const size_t mostX = static_cast<size_t>(box.width / (font * 4)) + 1;
  for (const Tick& tick : XTicks(panel, mostX)) {
    // Rounding and adding 0.5 puts a 1-pixel line on pixel centres, so it is not smeared over two
    // columns.
    const double x = std::round(box.left + XFraction(panel, tick.value) * box.width) + 0.5;
    Colour(cr, 0x3a3f4b), cairo_move_to(cr, x, box.top), cairo_line_to(cr, x, box.top + box.height), cairo_stroke(cr);
    Colour(cr, 0xb0b4bc), Text(cr, x, box.top + box.height + font * 1.2, tick.label, 0.5);
  }
  const size_t mostY = static_cast<size_t>(box.height / (font * 2)) + 1;
  for (const Tick& tick : YTicks(panel, mostY)) {
    const double y = std::round(box.top + (1 - YFraction(panel, tick.value)) * box.height) + 0.5;
    Colour(cr, 0x3a3f4b), cairo_move_to(cr, box.left, y), cairo_line_to(cr, box.left + box.width, y), cairo_stroke(cr);
    // Right-aligned just left of the frame and moved down by about a third of the font so the text
    // sits centred on its grid line.
    Colour(cr, 0xb0b4bc), Text(cr, box.left - font * 0.4, y + font * 0.35, tick.label + " " + panel.unit, 1);
  }
  Colour(cr, 0x80848c);
  // Inset by half a pixel so the 1-pixel frame falls inside the box.
  cairo_rectangle(cr, box.left + 0.5, box.top + 0.5, box.width - 1, box.height - 1);
  cairo_stroke(cr);
}

void DrawCurve(cairo_t* cr, const Panel& panel, const Curve& curve, const Box& box) {
  Colour(cr, curve.rgb);
  cairo_set_line_width(cr, 1.6);
  bool drawing = false;
  for (size_t i = 0; i < curve.x.size() && i < curve.y.size(); ++i) {
    // A non-finite point ends the path there; the next point begins a new subpath with
    // `cairo_move_to`.
    if (!std::isfinite(curve.y[i]) || !std::isfinite(curve.x[i])) {
      drawing = false;
      continue;
    }
    const double x = box.left + XFraction(panel, curve.x[i]) * box.width;
    // Only y is clamped; points beyond the x range are cut off by the clip set in `DrawPanel`.
    const double y = box.top + (1 - std::clamp(YFraction(panel, curve.y[i]), 0.0, 1.0)) * box.height;
    if (drawing) cairo_line_to(cr, x, y);
    else cairo_move_to(cr, x, y);
    drawing = true;
  }
  // The curve and its pieces are stroked in one call.
  cairo_stroke(cr);
}

void DrawPanel(cairo_t* cr, const Panel& panel, const Box& box, double font) {
  Grid(cr, panel, box, font);
  // The grid is drawn before the clip so its labels outside the box show; save and restore keep
  // the clip from reaching the next panel.
  cairo_save(cr);
  cairo_rectangle(cr, box.left, box.top, box.width, box.height);
  cairo_clip(cr);
  for (const Curve& curve : panel.curves) DrawCurve(cr, panel, curve, box);
  cairo_restore(cr);
}

// The title, then each distinct curve name in its colour.
void Heading(cairo_t* cr, const Figure& figure, double width, double font) {
  Colour(cr, 0xe8eaee);
  Text(cr, font, font * 1.3, figure.title, 0);
  // The key is laid out leftwards from the right edge, last curve first, so it reads in curve
  // order; a repeated name takes the colour of its last curve.
  double x = width - font;
  std::vector<std::string> named;
  for (auto panel = figure.panels.rbegin(); panel != figure.panels.rend(); ++panel) {
    for (auto curve = panel->curves.rbegin(); curve != panel->curves.rend(); ++curve) {
      if (curve->name.empty() || std::find(named.begin(), named.end(), curve->name) != named.end()) continue;
      named.push_back(curve->name);
      cairo_text_extents_t extents;
      cairo_text_extents(cr, curve->name.c_str(), &extents);
      Colour(cr, curve->rgb);
      Text(cr, x, font * 1.3, curve->name, 1);
      // The next name ends to the left of this one, after its width and one and a half font sizes
      // of space.
      x -= extents.x_advance + font * 1.5;
    }
  }
}

}  // namespace

Image DrawFigure(const Figure& figure, int width, int height) {
  width = std::max(width, 160), height = std::max(height, 120);
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), &cairo_surface_destroy);
  Context cr(cairo_create(surface.get()), &cairo_destroy);
  // The font follows the width: 640 pixels give 10, and anything from 1024 up gives 16.
  const double font = std::clamp(width / 64.0, 10.0, 16.0);
  cairo_select_font_face(cr.get(), "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr.get(), font);
  Colour(cr.get(), 0x1c1f26);
  cairo_paint(cr.get());
  Heading(cr.get(), figure, width, font);
  const double top = font * 2.2, left = font * 5.5, right = font * 1.6, below = font * 2;
  // At least 1, so the share below is never divided by zero when there are no panels.
  const size_t count = std::max<size_t>(figure.panels.size(), 1);
  // A height of 600 with font 10 leaves 578; two panels get 289 each, of which 269 is plotting
  // area.
  const double share = (height - top) / static_cast<double>(count);
  for (size_t p = 0; p < figure.panels.size(); ++p) {
    const Box box{left, top + share * static_cast<double>(p), width - left - right, share - below};
    // A panel is skipped when the margins leave no room for it.
    if (box.width > 0 && box.height > 0) DrawPanel(cr.get(), figure.panels[p], box, font);
  }
  // The flush comes before the raw pixels are read.
  cairo_surface_flush(surface.get());
  Image image;
  image.width = width, image.height = height, image.stride = cairo_image_surface_get_stride(surface.get());
  const uint8_t* data = cairo_image_surface_get_data(surface.get());
  // The pixels are copied because the surface is destroyed when this returns.
  image.pixels.assign(data, data + static_cast<size_t>(image.stride) * static_cast<size_t>(height));
  return image;
}

}  // namespace plot
