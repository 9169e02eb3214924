// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/terminal.h"

namespace platform {
namespace {

// The console state captured by SaveTerminalSettings; the have flags record whether GetConsoleMode
// succeeded, so only handles that were consoles get their mode set back.
struct ConsoleSettings {
  bool haveInput = false;
  bool haveOutput = false;
  DWORD inputMode = 0;
  DWORD outputMode = 0;
  // GetConsoleCP returns 0 when it fails, and RestoreTerminalSettings skips a code page of 0.
  UINT inputCodePage = 0;
  UINT outputCodePage = 0;
};
// Shared by the atexit handler and the unhandled-exception filter, both of which restore from it.
ConsoleSettings saved;
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

// Restores the console, then hands the exception to the filter that was installed before; without
// one, the search continues to the default handling.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  RestoreTerminalSettings();
  return previousFilter ? previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

// GetConsoleMode succeeds only on a console handle, so a redirected file or a pipe gives false.
bool StandardInputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void SaveTerminalSettings() {
  // Must run before PrepareConsole, which builds the new output mode from saved.outputMode and
  // changes the code pages recorded here.
  saved.haveInput = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &saved.inputMode) != 0;
  saved.haveOutput = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &saved.outputMode) != 0;
  saved.inputCodePage = GetConsoleCP();
  saved.outputCodePage = GetConsoleOutputCP();
}

void RestoreTerminalSettings() {
  if (saved.haveInput) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), saved.inputMode);
  if (saved.haveOutput) SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), saved.outputMode);
  if (saved.inputCodePage) SetConsoleCP(saved.inputCodePage);
  if (saved.outputCodePage) SetConsoleOutputCP(saved.outputCodePage);
}

void PrepareConsole() {
  // Every byte written is the program's own: "\r\n" must not become "\r\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  // Virtual-terminal processing is added to the saved mode, so escape sequences written later are
  // interpreted; this happens only when output is a console.
  if (saved.haveOutput) {
    SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE),
                   saved.outputMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  SetConsoleCP(CP_UTF8);
  SetConsoleOutputCP(CP_UTF8);
}

void ClearConsole() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output, &info)) return;
  // The whole screen buffer is cleared, not just the visible window: a 120 x 9001 buffer gives
  // 1,080,120 cells, scrollback included.
  const DWORD cells = DWORD(info.dwSize.X) * DWORD(info.dwSize.Y);
  const COORD origin = {0, 0};
  DWORD written = 0;
  FillConsoleOutputCharacterW(output, L' ', cells, origin, &written);
  // The current attributes are filled in as well, so no colours from earlier output stay in the
  // cleared cells.
  FillConsoleOutputAttribute(output, info.wAttributes, cells, origin, &written);
  SetConsoleCursorPosition(output, origin);
}

// Nothing is tracked here: RestoreTerminalSettings on Windows sets back only the saved modes and
// code pages.
void NoteLineEditorTerminal(bool) {}

void RestoreTerminalOnEveryEnd() {
  std::atexit([] { RestoreTerminalSettings(); });
  // The previous filter is kept so that OnUnhandledException can pass each exception on to it.
  previousFilter = SetUnhandledExceptionFilter(&OnUnhandledException);
}

}  // namespace platform
