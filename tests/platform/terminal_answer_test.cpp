// SPDX-License-Identifier: GPL-3.0-or-later
// What terminals answer to the question whether they show images.
#include <gtest/gtest.h>

#include "platform/terminal_images.h"

namespace {

using platform::TerminalImages;

TEST(TerminalAnswerTest, ReadsSixelAndKittyFromTheAnswersAndKeepsTheTyping) {
  struct Case {
    const char* bytes;
    bool complete;
    TerminalImages images;
    const char* typed = "";
  } cases[] = {
      {"", false, TerminalImages::None},
      {"\x1b[?62;4;22c", true, TerminalImages::Sixel},                  // xterm -ti vt340, foot
      {"\x1b[?64;1;2;6;9;15;18;21;22c", true, TerminalImages::None},    // xterm without sixel
      {"\x1b[?4c", true, TerminalImages::Sixel},
      {"\x1b[?62;14;22c", true, TerminalImages::None},                  // 14 is not 4
      {"\x1b[?62;4", false, TerminalImages::None},                      // not all there yet
      {"\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", true, TerminalImages::Kitty},  // kitty
      {"\x1b_Gi=31;OK\x1b\\\x1b[?62;4;22c", true, TerminalImages::Kitty},
      {"\x1b_Gi=31;ENOTSUPPORTED\x1b\\\x1b[?62;4c", true, TerminalImages::Sixel},
      {"ab\x1b[?1;2cc\r", true, TerminalImages::None, "abc\r"},        // typing around the answer
      {"\x1b[?62;4x\x1b[?1;4c", true, TerminalImages::Sixel, "\x1b[?62;4x"},
      {"/vst", false, TerminalImages::None, "/vst"},                       // no answer at all
  };
  for (const Case& c : cases) {
    const platform::TerminalAnswer answer = platform::ReadTerminalAnswer(c.bytes);
    EXPECT_EQ(answer.complete, c.complete) << ::testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(answer.images, c.images) << ::testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(answer.typed, c.typed) << ::testing::PrintToString(std::string(c.bytes));
  }
}

}  // namespace
