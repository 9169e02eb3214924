// SPDX-License-Identifier: GPL-3.0-or-later
// Figures drawn each way: the braille plot's dots and labels, the PNG as a reader opens it,
// and the terminal images' framing.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "plot/axis.h"
#include "plot/character_plot.h"
#include "plot/image.h"
#include "plot/png_file.h"
#include "plot/terminal_image.h"

namespace {

// A second-order low-pass's magnitude in dB, roughly, with its phase.
plot::Figure LowPass() {
  plot::Figure figure;
  figure.title = "VST #1 (Low)";
  plot::Panel magnitude;
  magnitude.unit = "dB", magnitude.low = -66, magnitude.high = 6;
  plot::Curve curve;
  curve.name = "left and right", curve.ansiColour = 36;
  for (double hz = 20; hz <= 20000; hz *= 1.05) {
    curve.x.push_back(hz);
    curve.y.push_back(-10 * std::log10(1 + std::pow(hz / 1000, 4)));
  }
  magnitude.curves.push_back(curve);
  figure.panels.push_back(magnitude);
  return figure;
}

std::string Strip(const std::string& line) {  // without colour escapes
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b') {
      while (i < line.size() && line[i] != 'm') ++i;
      continue;
    }
    out += line[i];
  }
  return out;
}

size_t Columns(const std::string& text) {
  size_t n = 0;
  for (char c : Strip(text)) n += (c & 0xc0) != 0x80;
  return n;
}

TEST(AxisTest, TicksAreRoundAndFitTheRoom) {
  plot::Panel hz;
  std::vector<std::string> labels;
  for (const plot::Tick& tick : plot::XTicks(hz, 12)) labels.push_back(tick.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"}));
  labels.clear();
  for (const plot::Tick& tick : plot::XTicks(hz, 4)) labels.push_back(tick.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"100", "1k", "10k"}));
  plot::Panel db;
  db.low = -66, db.high = 6;
  labels.clear();
  for (const plot::Tick& tick : plot::YTicks(db, 5)) labels.push_back(tick.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"-60", "-40", "-20", "0"}));
  EXPECT_NEAR(plot::XFraction(hz, 632.456), 0.5, 1e-3);  // the geometric middle of 20 Hz-20 kHz
}

// The plot is as wide as asked; the flat start sits in the 0 dB row, the far end near the
// bottom; both axes say their units.
TEST(CharacterPlotTest, DotsLandWhereTheCurveIsAndLabelsSayUnits) {
  for (int width : {40, 80, 150}) {
    const std::vector<std::string> lines = plot::CharacterPlot(LowPass(), width, 12);
    ASSERT_EQ(lines.size(), 1u + 12u + 1u) << width;
    EXPECT_NE(lines[0].find("VST #1 (Low)"), std::string::npos);
    EXPECT_NE(lines[0].find("left and right"), std::string::npos);
    for (size_t row = 1; row <= 12; ++row) EXPECT_EQ(Columns(lines[row]), size_t(width)) << width << " " << row;
    EXPECT_LE(Columns(lines.back()), size_t(width));
    EXPECT_NE(lines.back().find(" Hz"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("1k"), std::string::npos) << lines.back();
    // 0 dB lies 6/72 of the height below the top: the second row, where the curve starts;
    // -60 dB (20 kHz) puts dots in the last cells of the lowest rows.
    size_t zeroRow = 0;
    for (size_t row = 1; row <= 12; ++row) {
      const std::string text = Strip(lines[row]);
      const std::string label = text.substr(0, text.find("│") < text.find("┤") ? text.find("│") : text.find("┤"));
      if (label.substr(label.find_first_not_of(' ') == std::string::npos ? 0 : label.find_first_not_of(' ')) == "0 dB") zeroRow = row;
    }
    ASSERT_EQ(zeroRow, 2u) << width;
    const std::string zero = Strip(lines[zeroRow]);
    EXPECT_NE(zero.substr(zero.find("┤") + 3, 3), "\u2800") << zero;
    bool lowEnd = false;
    for (size_t row = 10; row <= 12; ++row) lowEnd |= Strip(lines[row]).substr(Strip(lines[row]).size() - 3) != "\u2800";
    EXPECT_TRUE(lowEnd) << width;
  }
}

TEST(PngFileTest, ThePictureOpensAtItsSizeAndFailuresLeaveNothing) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("plot_test." + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "curve.png").string();
  std::ofstream(file) << "an older picture";
  std::string error;
  ASSERT_TRUE(plot::WritePng(plot::DrawFigure(LowPass(), 640, 400), file, &error)) << error;
  cairo_surface_t* read = cairo_image_surface_create_from_png(file.c_str());
  ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(read), 640);
  EXPECT_EQ(cairo_image_surface_get_height(read), 400);
  cairo_surface_destroy(read);
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::others_read);

  // A folder that cannot be written, a folder in the way, a FIFO: refused, with nothing left.
  const std::string fifo = (folder / "pipe.png").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(folder / "dir.png");
  for (const std::string& bad : {(folder / "missing" / "x.png").string(), (folder / "dir.png").string(), fifo}) {
    error.clear();
    EXPECT_FALSE(plot::WritePng(plot::DrawFigure(LowPass(), 200, 150), bad, &error)) << bad;
    EXPECT_NE(error.find(bad), std::string::npos) << error;
  }
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 3u);  // curve.png, pipe.png, dir.png: no temporary file beside them
  std::filesystem::remove_all(folder);
}

TEST(TerminalImageTest, SixelAndKittyAreFramedAsTerminalsExpect) {
  const plot::Image image = plot::DrawFigure(LowPass(), 400, 200);
  const plot::CellBox box{40, 10, 10, 20};
  const std::string sixel = plot::TerminalImage(image, plot::ImageProtocol::Sixel, box);
  ASSERT_GT(sixel.size(), 100u);
  EXPECT_EQ(sixel.rfind("\x1bP", 0), 0u);
  EXPECT_NE(sixel.find('q'), std::string::npos);
  EXPECT_EQ(sixel.substr(sixel.size() - 2), "\x1b\\");
  const std::string kitty = plot::TerminalImage(image, plot::ImageProtocol::Kitty, box);
  EXPECT_EQ(kitty.rfind("\x1b_G", 0), 0u);
  EXPECT_NE(kitty.find("c=40,r=10"), std::string::npos);
  EXPECT_EQ(kitty.substr(kitty.size() - 2), "\x1b\\");
}

}  // namespace
