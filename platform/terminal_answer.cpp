// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>

#include "platform/terminal_images.h"

namespace platform {
namespace {

// True when one of the ';'-separated parameters is exactly `wanted`.
bool HasParameter(std::string_view list, std::string_view wanted) {
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    if (list.substr(start, end - start) == wanted) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

TerminalAnswer ReadTerminalAnswer(std::string_view bytes) {
  TerminalAnswer answer;
  const bool kitty = bytes.find("\x1b_Gi=31;OK") != std::string_view::npos;
  for (size_t at = bytes.find("\x1b[?"); at != std::string_view::npos; at = bytes.find("\x1b[?", at + 1)) {
    const size_t first = at + 3;
    size_t end = first;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
    if (end >= bytes.size() || bytes[end] != 'c') continue;
    answer.complete = true;
    if (HasParameter(bytes.substr(first, end - first), "4")) answer.images = TerminalImages::Sixel;
    break;
  }
  if (kitty) answer.images = TerminalImages::Kitty;
  return answer;
}

}  // namespace platform
