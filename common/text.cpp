// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/text.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

namespace common {

int ReadNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // The magnitude stops at INT_MAX + 1, so the int64_t never overflows and "-99999999999" still
    // lands exactly on INT_MIN.
    if (value > int64_t(INT_MAX) + 1) value = int64_t(INT_MAX) + 1;
  }
  if (negative) value = -value;
  // Only the positive side can exceed the range, so "99999999999" gives INT_MAX; a sign with no
  // digits gives 0.
  if (value > INT_MAX) value = INT_MAX;
  return int(value);
}

std::optional<int64_t> ReadWholeNumber(std::string_view text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) ++i;
  // Empty text or a lone sign is not a number.
  if (i == text.size()) return std::nullopt;
  // Magnitudes are gathered as negatives: INT64_MIN has no positive twin.
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const int digit = text[i] - '0';
    // (INT64_MIN + digit) / 10 is the lowest value that can still take the digit; below it the
    // value is pinned at INT64_MIN and stays there for every later digit.
    value = value < (INT64_MIN + digit) / 10 ? INT64_MIN : value * 10 - digit;
  }
  if (negative) return value;
  // "9223372036854775808" gathers to exactly INT64_MIN, which has no positive counterpart, so it
  // reads as INT64_MAX.
  return value == INT64_MIN ? INT64_MAX : -value;
}

int ClampToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= double(INT_MAX)) return INT_MAX;
  if (value <= double(INT_MIN)) return INT_MIN;
  // The fraction is cut toward zero, so -2.7 gives -2.
  return int(value);
}

float ClampToFloat(double value) {
  if (std::isnan(value)) return float(value);
  // Infinities are clamped to plus or minus FLT_MAX as well.
  return float(std::clamp(value, -double(FLT_MAX), double(FLT_MAX)));
}

// Bytes from 0x80 upward are left untouched, so UTF-8 sequences pass through unchanged in both
// functions below.
static char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

}  // namespace common
