// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/console_dialog.h"

namespace platform {

char ShowDialog(const ConsoleDialog& dialog) { return ShowConsoleDialog(dialog); }

// Every dialog here is drawn in the terminal, so console dialogs always apply.
bool UseConsoleDialogs() { return true; }

}  // namespace platform
