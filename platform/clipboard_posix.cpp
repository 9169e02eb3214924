// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdlib>

#include "common/base64.h"
#include "platform/clipboard.h"
#include "platform/console.h"
#include "platform/process.h"

namespace platform {
namespace {

// The most text sent through the terminal: terminals drop (or choke on) longer OSC 52
// sequences, and base64 makes it a third longer still.
constexpr size_t kTerminalClipboardLimit = 75 * 1000;

// The terminal sequence that asks the terminal to put `text` on the clipboard.
std::string ClipboardSequence(std::string_view text) {
  return "\x1b]52;c;" + common::EncodeBase64(text) + "\x07";
}

}  // namespace

std::string CopyToClipboard(std::string_view text) {
  bool terminal = false;
  bool tool = false;
  if (text.size() <= kTerminalClipboardLimit) {
    ConsoleWrite(ClipboardSequence(text));
    terminal = true;
  }
  if (getenv("WAYLAND_DISPLAY") && FindOnPath("wl-copy")) {
    tool = RunWithInput({"wl-copy"}, text);
  } else if (getenv("DISPLAY") && FindOnPath("xclip")) {
    tool = RunWithInput({"xclip", "-selection", "clipboard"}, text);
  }
  if (terminal) return {};
  if (tool) return "copied only through wl-copy or xclip: too large for the terminal";
  return "not copied: too large for the terminal, and neither wl-copy nor xclip is there";
}

}  // namespace platform
