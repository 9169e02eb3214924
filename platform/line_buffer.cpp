// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line_buffer.h"

#include "common/utf8.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// A code point above U+FFFF becomes a surrogate pair: U+1F600 gives 0xD83D then 0xDE00.
void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += char16_t(c);
  } else {
    out += char16_t(0xD800 + ((c - 0x10000) >> 10));
    out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
}

}  // namespace

void LineBuffer::TypeUnit(char16_t unit) {
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    // A second high surrogate leaves the first one unpaired, so that one is typed as U+FFFD.
    if (highSurrogate_) Insert(kReplacement);
    highSurrogate_ = unit;
    return;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    // For example, 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A low
    // surrogate with no high one before it gives U+FFFD.
    char32_t c = highSurrogate_
                     ? 0x10000 + ((char32_t(highSurrogate_) - 0xD800) << 10) + (unit - 0xDC00)
                     : kReplacement;
    highSurrogate_ = 0;
    Insert(c);
    return;
  }
  // A plain unit after a waiting high surrogate first types U+FFFD for that surrogate.
  if (highSurrogate_) Insert(kReplacement);
  highSurrogate_ = 0;
  Insert(unit);
}

void LineBuffer::Insert(char32_t c) {
  // cursor_ counts code points and stays within 0 to text_.size(), so insertion at it is always in
  // range.
  text_.insert(text_.begin() + std::ptrdiff_t(cursor_), c);
  ++cursor_;
}

void LineBuffer::Backspace() {
  if (cursor_ == 0) return;
  text_.erase(--cursor_, 1);
}

void LineBuffer::Delete() {
  if (cursor_ < text_.size()) text_.erase(cursor_, 1);
}

void LineBuffer::Left() {
  if (cursor_ > 0) --cursor_;
}

void LineBuffer::Right() {
  if (cursor_ < text_.size()) ++cursor_;
}

void LineBuffer::Home() { cursor_ = 0; }

void LineBuffer::End() { cursor_ = text_.size(); }

std::string LineBuffer::Text() const {
  std::string out;
  for (char32_t c : text_) common::AppendUtf8(out, c);
  return out;
}

std::u16string LineBuffer::BeforeCursor() const {
  std::u16string out;
  for (size_t k = 0; k < cursor_; ++k) AppendUtf16(out, text_[k]);
  return out;
}

std::u16string LineBuffer::FromCursor() const {
  std::u16string out;
  for (size_t k = cursor_; k < text_.size(); ++k) AppendUtf16(out, text_[k]);
  return out;
}

}  // namespace platform
