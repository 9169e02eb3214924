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

// The length of a DA1 answer "ESC [ ? digits and ; c" at the start of `bytes`, or 0.
size_t Da1Length(std::string_view bytes) {
  if (bytes.substr(0, 3) != "\x1b[?") return 0;
  size_t end = 3;
  while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
  return end < bytes.size() && bytes[end] == 'c' ? end + 1 : 0;
}

// The length of a kitty graphics answer "ESC _ G ... ESC \" at the start of `bytes`, or 0.
size_t KittyLength(std::string_view bytes) {
  if (bytes.substr(0, 3) != "\x1b_G") return 0;
  const size_t end = bytes.find("\x1b\\", 3);
  return end == std::string_view::npos ? 0 : end + 2;
}

// True when `rest` (the end of what came) may be the start of an answer still arriving: a
// late answer's beginning is no typing either.
bool UnfinishedAnswer(std::string_view rest) {
  if (rest.empty() || rest[0] != '\x1b') return false;
  if (rest.size() < 3) return rest == std::string_view("\x1b[?").substr(0, rest.size()) ||
                              rest == std::string_view("\x1b_G").substr(0, rest.size());
  if (rest.substr(0, 3) == "\x1b_G") return true;
  return rest.substr(0, 3) == "\x1b[?" && rest.find_first_not_of("0123456789;", 3) == std::string_view::npos;
}

}  // namespace

TerminalAnswer ReadTerminalAnswer(std::string_view bytes) {
  TerminalAnswer answer;
  bool kitty = false;
  for (size_t at = 0; at < bytes.size();) {
    if (const size_t n = KittyLength(bytes.substr(at))) {
      kitty |= bytes.substr(at, n).find(";OK\x1b\\") != std::string_view::npos;
      at += n;
    } else if (const size_t n = answer.complete ? 0 : Da1Length(bytes.substr(at))) {
      answer.complete = true;
      if (HasParameter(bytes.substr(at + 3, n - 4), "4")) answer.images = TerminalImages::Sixel;
      at += n;
    } else if (UnfinishedAnswer(bytes.substr(at))) {
      break;
    } else {
      answer.typed += bytes[at++];
    }
  }
  if (kitty) answer.images = TerminalImages::Kitty;
  return answer;
}

}  // namespace platform
