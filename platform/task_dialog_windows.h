// SPDX-License-Identifier: GPL-3.0-or-later
// Console dialogs as Windows task dialogs. For the Windows files only.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>

#include "platform/console_dialog.h"

namespace platform {

/// What a caller adds to a task dialog's own handling. Each runs on the dialog's thread.
struct TaskDialogHooks {
  /// The dialog's window exists.
  std::function<void(HWND)> created;
  /// A button was pressed: true keeps the dialog open.
  std::function<bool(char key)> keepOpen;
  /// About every 200 ms while the dialog is open.
  std::function<void(HWND)> timer;
};

/// Shows `dialog` as a task dialog on the calling thread until a button closes it: the
/// content and footer with their links (a click opens a web address in the browser), one
/// button per dialog button, the last one also closing the dialog on Escape. Returns that
/// button's key, or nothing when no task dialog could be shown (no desktop).
std::optional<char> RunTaskDialog(const ConsoleDialog& dialog, const TaskDialogHooks& hooks = {});

/// Closes a dialog of RunTaskDialog as its last button would, from any thread.
void CloseTaskDialog(HWND window);

}  // namespace platform
