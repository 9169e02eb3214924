// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dialog_keys.h"

#include <cctype>

namespace platform {

char ButtonForKey(const ConsoleDialog& dialog, int key, bool enterCloses) {
  if (dialog.buttons.empty() || key <= 0) return 0;
  for (const DialogButton& button : dialog.buttons)
    if (std::tolower(key) == std::tolower(button.key)) return button.key;
  // A q typed to leave the dialog must not be taken for the start of the next prompt.
  if (key == 27 || key == 3 || std::tolower(key) == 'q' || (enterCloses && key == '\r'))
    return dialog.buttons.back().key;
  return 0;
}

int DialogKeyReader::WaitForButton(std::chrono::milliseconds timeout) {
  if (!keys_.Interactive() || dialog_.buttons.empty()) return -1;
  int key = keys_.Next(timeout);
  return key < 0 ? -1 : ButtonForKey(dialog_, key, false);
}

}  // namespace platform
