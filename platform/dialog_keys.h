// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

#include "platform/console_dialog.h"
#include "platform/key_input.h"

namespace platform {

/// The button keys of a dialog that stays open while other work goes on (a dialog that waits
/// for a background result). For its whole life the terminal delivers single keys without
/// echo. Used by one thread.
class DialogKeyReader {
 public:
  explicit DialogKeyReader(const ConsoleDialog& dialog) : dialog_(dialog) {}

  /// False when standard input is no terminal: then no key can ever be pressed.
  bool Interactive() const { return keys_.Interactive(); }

  /// Waits at most `timeout` for a button key and returns it (as the dialog spells it).
  /// Escape, q and Ctrl+C press the last button; arrow and function keys are ignored. 0 when
  /// no button was pressed in time, -1 when input has ended or there is no terminal.
  int WaitForButton(std::chrono::milliseconds timeout);

 private:
  const ConsoleDialog& dialog_;
  KeyInput keys_;
};

/// The button `key` presses in `dialog`: its own button, or the last one for the keys that
/// close every dialog (Escape, q, Ctrl+C, and Enter when `enterCloses`); 0 for any other key.
char ButtonForKey(const ConsoleDialog& dialog, int key, bool enterCloses);

}  // namespace platform
