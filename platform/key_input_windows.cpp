// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include "platform/key_input.h"

namespace platform {

struct KeyInput::System {
  // This is standard input's handle, taken when the object is built.
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  bool interactive = false;
  DWORD savedMode = 0;
};

KeyInput::KeyInput() : system_(std::make_unique<System>()) {
  if (!GetConsoleMode(system_->input, &system_->savedMode)) return;
  // With line, echo and processed input off, keys come singly and unechoed, and Ctrl+C arrives as
  // a key. With virtual terminal input off, keys come as key events rather than escape sequences.
  system_->interactive =
      SetConsoleMode(
          system_->input,
          system_->savedMode & ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                      ENABLE_PROCESSED_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT)) != 0;
}

KeyInput::~KeyInput() {
  if (system_->interactive) SetConsoleMode(system_->input, system_->savedMode);
}

bool KeyInput::Interactive() const { return system_->interactive; }

int KeyInput::Next(std::chrono::milliseconds timeout) {
  if (!system_->interactive) return -1;
  DWORD wait = timeout.count() < 0 ? INFINITE : DWORD(timeout.count());
  // The console handle is signalled while any input record waits, including mouse, focus and
  // key-up records, and those then give 0.
  DWORD waited = WaitForSingleObject(system_->input, wait);
  if (waited == WAIT_TIMEOUT) return 0;
  if (waited != WAIT_OBJECT_0) return -1;
  INPUT_RECORD record;
  DWORD count = 0;
  if (!ReadConsoleInputW(system_->input, &record, 1, &count)) return -1;
  // One record is read per call. Key releases and other events give 0, so the caller simply waits
  // again.
  if (count == 0 || record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return 0;
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  if (key.wVirtualKeyCode == VK_RETURN) return '\r';
  if (key.wVirtualKeyCode == VK_ESCAPE) return 27;
  wchar_t c = key.uChar.UnicodeChar;
  // Only the keys a dialog's buttons can name, and the control keys that close it.
  return c > 0 && c < 0x80 ? int(c) : 0;
}

}  // namespace platform
