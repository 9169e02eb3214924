// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/terminal_image.h"

#include <chafa.h>

#include <bit>
#include <memory>

namespace plot {
namespace {

template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Config = std::unique_ptr<ChafaCanvasConfig, Freer<ChafaCanvasConfig, chafa_canvas_config_unref>>;
using Canvas = std::unique_ptr<ChafaCanvas, Freer<ChafaCanvas, chafa_canvas_unref>>;
using TermInfo = std::unique_ptr<ChafaTermInfo, Freer<ChafaTermInfo, chafa_term_info_unref>>;

// cairo's ARGB32 is a native-endian word: its bytes run B, G, R, A on little-endian machines.
constexpr ChafaPixelType kCairoPixels =
    std::endian::native == std::endian::little ? CHAFA_PIXEL_BGRA8_PREMULTIPLIED : CHAFA_PIXEL_ARGB8_PREMULTIPLIED;

}  // namespace

std::string TerminalImage(const Image& image, ImageProtocol protocol, const CellBox& box) {
  Config config(chafa_canvas_config_new());
  chafa_canvas_config_set_pixel_mode(
      config.get(), protocol == ImageProtocol::Sixel ? CHAFA_PIXEL_MODE_SIXELS : CHAFA_PIXEL_MODE_KITTY);
  chafa_canvas_config_set_cell_geometry(config.get(), box.cellWidth, box.cellHeight);
  chafa_canvas_config_set_geometry(config.get(), box.columns, box.rows);
  Canvas canvas(chafa_canvas_new(config.get()));
  chafa_canvas_draw_all_pixels(canvas.get(), kCairoPixels, image.pixels.data(), image.width, image.height,
                               image.stride);
  // The terminal already said which protocol it speaks: chafa's generic sequences serve it,
  // rather than its guess from the environment.
  TermInfo term(chafa_term_db_get_fallback_info(chafa_term_db_get_default()));
  GString* text = chafa_canvas_print(canvas.get(), term.get());
  std::string out(text->str, text->len);
  g_string_free(text, TRUE);
  return out;
}

}  // namespace plot
