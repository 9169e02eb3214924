// SPDX-License-Identifier: GPL-3.0-or-later
// In this order: the later Windows headers need what the first ones declare.
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/wide.h"
#include "platform/console_dialog.h"
#include "platform/open_external.h"
#include "platform/task_dialog_windows.h"
#include "platform/terminal.h"

namespace platform {
namespace {

// Buttons other than the last get ids counting up from here. The last takes IDCANCEL, and
// KeyOfButton maps an id back by subtracting this base.
constexpr int kFirstButtonId = 100;

// Console text as task dialog text: an OSC 8 hyperlink becomes an anchor element, other escape
// sequences go.
std::string TaskDialogText(const std::string& text) {
  std::string out;
  std::string linkTarget;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 4, "\x1b]8;") == 0) {
      size_t targetStart = text.find(';', i + 4);
      size_t end = text.find("\x1b\\", i);
      // A sequence with no second semicolon or no terminator ends the conversion, and the text
      // from it on is dropped.
      if (targetStart == std::string::npos || end == std::string::npos) break;
      std::string target = text.substr(targetStart + 1, end - targetStart - 1);
      out += target.empty() ? "</a>" : "<a href=\"" + target + "\">";
      i = end + 2;
    } else if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
      ++i;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string FooterText(const ConsoleDialog& dialog) {
  std::string out;
  for (const std::string& piece : dialog.footer) {
    // A piece that starts with byte 1 names an entry of dialog.links by the decimal number after
    // it. For example, byte 1 followed by "2" becomes the third link as an anchor, and an index
    // out of range adds nothing.
    if (!piece.empty() && piece[0] == '\x01') {
      size_t index = size_t(std::strtoul(piece.c_str() + 1, nullptr, 10));
      if (index < dialog.links.size())
        out +=
            "<a href=\"" + dialog.links[index].target + "\">" + dialog.links[index].text + "</a>";
    } else {
      out += piece;
    }
  }
  return out;
}

// Shared with OnNotification through lpCallbackData. It lives on RunTaskDialog's stack for the
// whole run, and created records whether TDN_CREATED ever arrived.
struct Running {
  const ConsoleDialog& dialog;
  const TaskDialogHooks& hooks;
  bool created = false;
};

// IDCANCEL comes from the last button or from Escape and the close box, and maps to the last
// button's key. Other ids count from kFirstButtonId, and an id outside the buttons gives 0.
char KeyOfButton(const ConsoleDialog& dialog, int id) {
  if (id == IDCANCEL) return dialog.buttons.empty() ? 0 : dialog.buttons.back().key;
  size_t index = size_t(id - kFirstButtonId);
  return index < dialog.buttons.size() ? dialog.buttons[index].key : 0;
}

// Returning S_FALSE from a button click keeps the dialog open when the keepOpen hook asks for it;
// S_OK lets the default handling go on.
HRESULT CALLBACK OnNotification(HWND window, UINT notification, WPARAM wParam, LPARAM lParam,
                                LONG_PTR data) {
  Running& running = *reinterpret_cast<Running*>(data);
  switch (notification) {
    case TDN_CREATED:
      running.created = true;
      if (running.hooks.created) running.hooks.created(window);
      break;
    case TDN_HYPERLINK_CLICKED:
      // For this notification, lParam points to the href of the clicked anchor as a wide string.
      OpenAddress(common::Narrow(reinterpret_cast<const wchar_t*>(lParam)));
      break;
    case TDN_BUTTON_CLICKED:
      if (running.hooks.keepOpen &&
          running.hooks.keepOpen(KeyOfButton(running.dialog, int(wParam))))
        return S_FALSE;
      break;
    case TDN_TIMER:
      if (running.hooks.timer) running.hooks.timer(window);
      break;
    default:
      break;
  }
  return S_OK;
}

// Looked up rather than linked: only version 6 of the common controls has it, and a program
// without that in its manifest would not start at all.
using TaskDialogCall = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
// The lookup runs once, on the first call. A null result, from a missing library or function, is
// kept, and RunTaskDialog then gives nothing.
TaskDialogCall TaskDialogFunction() {
  static const TaskDialogCall call = [] {
    HMODULE controls = LoadLibraryW(L"comctl32.dll");
    // Through void*: the procedure's real type is the one named here.
    return controls ? reinterpret_cast<TaskDialogCall>(
                          reinterpret_cast<void*>(GetProcAddress(controls, "TaskDialogIndirect")))
                    : nullptr;
  }();
  return call;
}

}  // namespace

std::optional<char> RunTaskDialog(const ConsoleDialog& dialog, const TaskDialogHooks& hooks) {
  const std::wstring title = common::Wide(dialog.title);
  const std::wstring instruction = common::Wide(dialog.instruction);
  const std::wstring content = common::Wide(TaskDialogText(dialog.content));
  const std::wstring footer = common::Wide(FooterText(dialog));
  std::vector<std::wstring> labels;
  for (const DialogButton& button : dialog.buttons) labels.push_back(common::Wide(button.label));
  std::vector<TASKDIALOG_BUTTON> buttons;
  for (size_t k = 0; k < labels.size(); ++k) {
    // The last button takes IDCANCEL so Escape and the close box press it. With three buttons the
    // ids are 100, 101 and IDCANCEL.
    int id = k + 1 == labels.size() ? IDCANCEL : kFirstButtonId + int(k);
    buttons.push_back({id, labels[k].c_str()});
  }
  Running running{dialog, hooks};
  TASKDIALOGCONFIG config = {};
  config.cbSize = sizeof config;
  // Cancellation is allowed so Escape and the close box work. The timer notification is requested
  // only when a timer hook is set.
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION |
                   (hooks.timer ? TDF_CALLBACK_TIMER : 0);
  config.pszWindowTitle = title.c_str();
  config.pszMainInstruction = instruction.c_str();
  config.pszContent = content.c_str();
  // An empty footer is passed as null, so no footer area is shown.
  config.pszFooter = footer.empty() ? nullptr : footer.c_str();
  config.cButtons = UINT(buttons.size());
  config.pButtons = buttons.empty() ? nullptr : buttons.data();
  config.pfCallback = &OnNotification;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&running);
  int pressed = 0;
  const auto taskDialog = TaskDialogFunction();
  // Returning nothing leaves the caller to draw the dialog in the console instead.
  if (!taskDialog || FAILED(taskDialog(&config, &pressed, nullptr, nullptr))) return std::nullopt;
  // Without a desktop Wine reports success for a dialog that never showed.
  if (!running.created) return std::nullopt;
  return KeyOfButton(dialog, pressed);
}

// Clicks the IDCANCEL button, as Escape would, so the dialog ends with the last button's key. The
// message is posted, so the call returns at once.
void CloseTaskDialog(HWND window) { PostMessageW(window, TDM_CLICK_BUTTON, IDCANCEL, 0); }

// Console dialogs are chosen when forced by a non-empty TESSARY_CONSOLE_DIALOGS other than "0", in
// an SSH session, when standard input is no terminal, or when the console has no window.
bool UseConsoleDialogs() {
  const char* forced = std::getenv("TESSARY_CONSOLE_DIALOGS");
  if (forced && *forced && std::string(forced) != "0") return true;
  if (std::getenv("SSH_CONNECTION") || std::getenv("SSH_CLIENT")) return true;
  if (!StandardInputIsTerminal()) return true;
  // A console with no window of its own (a pseudo-console of a remote session) has no
  // desktop to put a dialog on.
  return GetConsoleWindow() == nullptr;
}

// A task dialog that cannot be run, or never appeared, falls back to the console dialog.
char ShowDialog(const ConsoleDialog& dialog) {
  if (!UseConsoleDialogs()) {
    if (std::optional<char> pressed = RunTaskDialog(dialog)) return *pressed;
  }
  return ShowConsoleDialog(dialog);
}

}  // namespace platform
