// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line_buffer.h"

#include <gtest/gtest.h>

namespace {

using platform::LineBuffer;

void Type(LineBuffer& line, std::u16string_view units) {
  for (char16_t unit : units) line.TypeUnit(unit);
}

TEST(LineBufferTest, EditsWhereTheCursorIs) {
  LineBuffer line;
  Type(line, u"helo");
  line.Left();
  line.TypeUnit(u'l');
  EXPECT_EQ(line.Text(), "hello");
  line.Home();
  line.Delete();
  line.TypeUnit(u'H');
  line.End();
  line.Backspace();
  line.Backspace();
  EXPECT_EQ(line.Text(), "Hel");
  EXPECT_EQ(line.Cursor(), 3u);
  // At the edges nothing moves or goes.
  line.Right();
  line.Delete();
  line.Home();
  line.Left();
  line.Backspace();
  EXPECT_EQ(line.Text(), "Hel");
  EXPECT_EQ(line.Cursor(), 0u);
  line.Right();
  EXPECT_EQ(line.BeforeCursor(), u"H");
  EXPECT_EQ(line.FromCursor(), u"el");
}

TEST(LineBufferTest, JoinsSurrogatePairsAndReplacesBrokenOnes) {
  struct Case {
    std::u16string typed;
    std::string text;
  } cases[] = {
      {u"a\xD83C\xDFB5z", "a\xF0\x9F\x8E\xB5z"},  // 🎵 as Windows types it: two units
      {u"\xD83Cz", "\xEF\xBF\xBDz"},              // a high surrogate with nothing after it
      {u"\xDFB5", "\xEF\xBF\xBD"},                // a lone low surrogate
      {u"\xD83C\xD83C\xDFB5", "\xEF\xBF\xBD\xF0\x9F\x8E\xB5"},
      {u"é日", "\xC3\xA9\xE6\x97\xA5"},
  };
  for (const Case& c : cases) {
    LineBuffer line;
    Type(line, c.typed);
    EXPECT_EQ(line.Text(), c.text);
  }
  LineBuffer pair;
  Type(pair, u"\xD83C\xDFB5");
  pair.Left();  // one character, not half of one
  EXPECT_EQ(pair.Cursor(), 0u);
  EXPECT_EQ(pair.FromCursor(), u"\xD83C\xDFB5");
}

}  // namespace
