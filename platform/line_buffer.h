// SPDX-License-Identifier: GPL-3.0-or-later
// The editing of one typed line, apart from where the keys come from and where the text goes,
// for the line editor that reads the console's key events.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

/// The line being typed, as code points, and the cursor in it.
class LineBuffer {
 public:
  /// Takes one UTF-16 unit of a typed character: a high surrogate waits for the low one that
  /// follows it; a surrogate that does not pair up is typed as U+FFFD.
  void TypeUnit(char16_t unit);
  void Insert(char32_t c);
  void Backspace();
  void Delete();
  void Left();
  void Right();
  void Home();
  void End();

  bool Empty() const { return text_.empty(); }
  /// The line as UTF-8.
  std::string Text() const;
  const std::u32string& CodePoints() const { return text_; }
  size_t Cursor() const { return cursor_; }

  /// The line as UTF-16, before the cursor or from it on.
  std::u16string BeforeCursor() const;
  std::u16string FromCursor() const;

 private:
  std::u32string text_;
  size_t cursor_ = 0;
  char16_t highSurrogate_ = 0;
};

}  // namespace platform
