// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/console_dialog.h"

#include "platform/console.h"
#include "platform/dialog_keys.h"

namespace platform {

// The link opens with the target, shows the text, then closes with an empty target.
std::string TerminalLink(const std::string& text, const std::string& target) {
  return "\x1b]8;;" + target + "\x1b\\" + text + "\x1b]8;;\x1b\\";
}

std::string RenderDialog(const ConsoleDialog& dialog) {
  const std::string rule = "\x1b[36m" + std::string(60, '=') + "\x1b[0m\r\n";
  std::string out = "\r\n" + rule + "\x1b[1m" + dialog.title + "\x1b[0m\r\n";
  if (!dialog.instruction.empty()) out += "\x1b[33m" + dialog.instruction + "\x1b[0m\r\n";
  out += "\r\n" + dialog.content;
  // Content is given a line end when it lacks one, so the footer or buttons start on a line of
  // their own.
  if (!dialog.content.empty() && dialog.content.back() != '\n') out += "\r\n";
  if (!dialog.footer.empty()) {
    out += "\r\n";
    for (const std::string& piece : dialog.footer) {
      // A piece starting with \x01 names a link by the index after it; an index past the end of
      // links adds nothing.
      if (!piece.empty() && piece[0] == '\x01') {
        size_t index = size_t(std::stoul(piece.substr(1)));
        if (index < dialog.links.size())
          out += TerminalLink(dialog.links[index].text, dialog.links[index].target);
      } else {
        out += piece;
      }
    }
    out += "\r\n";
  }
  std::string keys;
  for (const DialogButton& button : dialog.buttons)
    keys += "  [" + std::string(1, button.key) + "] " + button.label;
  if (!keys.empty()) out += "\r\n" + keys + "\r\n";
  out += rule;
  return out;
}

char ShowConsoleDialog(const ConsoleDialog& dialog) {
  // Single keys before the dialog shows: a key pressed at once must not be echoed.
  KeyInput keys;
  ConsoleWrite(RenderDialog(dialog));
  // Returns 0 without waiting when there are no buttons or the input is not interactive.
  if (dialog.buttons.empty() || !keys.Interactive()) return 0;
  for (;;) {
    int key = keys.Next(std::chrono::milliseconds(-1));
    // A negative key means input ended; keys that press no button are ignored and the loop waits
    // again.
    if (key < 0) return 0;
    if (char button = ButtonForKey(dialog, key, true)) return button;
  }
}

}  // namespace platform
