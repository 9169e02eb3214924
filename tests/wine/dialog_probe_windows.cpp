// SPDX-License-Identifier: GPL-3.0-or-later
// Shows a console dialog as a task dialog and presses its buttons from the dialog's own
// notifications, for the test that runs it under Wine with and without an X server. Prints
// one line per button the dialog reports ("pressed c"), then "result c", or "no dialog" when
// no task dialog could be shown.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>

#include "platform/console_dialog.h"
#include "platform/task_dialog_windows.h"

int main() {
  platform::ConsoleDialog dialog;
  dialog.title = dialog.instruction = "Copilot Status";
  dialog.content = "Copilot is not installed.\r\n\x1b]8;;https://github.com\x1b\\GitHub\x1b]8;;\x1b\\";
  dialog.links = {{"account", "https://github.com/settings/copilot/features"}};
  dialog.footer = {"View your Copilot ", "\x01" "0", "."};
  dialog.buttons = {{'c', "Copy"}, {'g', "Go"}, {'x', "Close"}};
  platform::TaskDialogHooks hooks;
  // The first button keeps the dialog open; the last one closes it.
  HWND shown = nullptr;
  hooks.created = [&shown](HWND window) {
    shown = window;
    PostMessageW(window, TDM_CLICK_BUTTON, 100, 0);
  };
  hooks.keepOpen = [&shown](char key) {
    std::printf("pressed %c\n", key);
    std::fflush(stdout);
    if (key == 'c' && shown) PostMessageW(shown, TDM_CLICK_BUTTON, IDCANCEL, 0);
    return key == 'c';
  };
  std::optional<char> result = platform::RunTaskDialog(dialog, hooks);
  if (result) {
    std::printf("result %c\n", *result);
  } else {
    std::printf("no dialog\n");
  }
  return 0;
}
