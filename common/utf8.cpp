// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/utf8.h"

namespace common {

size_t Utf8LengthFromLead(unsigned char lead) {
  // 0x80 to 0xC1 start no sequence: they are continuation bytes or leads that could only form
  // overlong two-byte forms; F5 and above would go past U+10FFFF.
  return lead < 0x80                    ? 1
         : lead >= 0xC2 && lead <= 0xDF ? 2
         : lead >= 0xE0 && lead <= 0xEF ? 3
         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                        : 0;
}

size_t Utf8SequenceAt(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // `at` must lie inside `text`, because the lead byte is read before any size check.
  unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = Utf8LengthFromLead(lead);
  if (length == 0 || at + length > text.size()) return 0;
  // The second byte's range also rules out overlong forms, surrogates and values past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  // For example, ED A0 80 would spell U+D800, and A0 is above the allowed high of 9F.
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  // Bytes after the second only need the 10xxxxxx continuation pattern.
  for (size_t i = 2; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return length;
}

std::string RepairUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    size_t length = Utf8SequenceAt(text, at);
    // Bad bytes are replaced one at a time, so in C3 41 the C3 becomes a replacement and the 41 is
    // kept as "A".
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    // Four-byte form: 0x10F83D gives F4 8F A0 BD.
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace common
