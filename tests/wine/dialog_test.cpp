// SPDX-License-Identifier: GPL-3.0-or-later
// Dialogs as Windows task dialogs, under Wine on a private X server; without a desktop none
// can be shown, and the console dialog takes over.
#include <gtest/gtest.h>

#include "tests/wine/wine_run.h"
#include "xvfb_display.h"

namespace {

// What the probe printed, line ends as on Linux.
std::optional<std::string> RunProbe(const std::vector<std::string>& environment) {
  std::optional<std::string> said = wine_support::RunToEnd(
      wine_support::WineCommand(wine_support::WindowsBuild() + "/tests/wine/dialog-probe.exe"),
      environment);
  if (said) std::erase(*said, '\r');
  return said;
}

TEST(WineDialogTest, ATaskDialogShowsOnADesktopAndItsButtonsAnswer) {
  ASSERT_TRUE(plexar::testing::StartXvfb());
  std::optional<std::string> said = RunProbe({std::string("DISPLAY=") + std::getenv("DISPLAY")});
  ASSERT_TRUE(said);
  EXPECT_EQ(*said, "pressed c\npressed x\nresult x\n");
}

TEST(WineDialogTest, WithoutADesktopNoTaskDialogIsShown) {
  std::optional<std::string> said = RunProbe({"DISPLAY="});
  ASSERT_TRUE(said);
  EXPECT_EQ(*said, "no dialog\n");
}

}  // namespace
