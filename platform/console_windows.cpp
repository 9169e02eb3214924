// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include <cstdio>
#include <mutex>

#include "platform/console.h"

namespace platform {
namespace {

std::mutex& ConsoleLock() {
  static std::mutex lock;
  return lock;
}

// Straight to the handle: the C runtime's stream turns the escape character of every colour
// into something else on its way to a console.
void WriteLocked(DWORD stream, std::string_view text) {
  std::lock_guard guard(ConsoleLock());
  HANDLE handle = GetStdHandle(stream);
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), DWORD(text.size()), &written, nullptr) || written == 0)
      return;
    text.remove_prefix(written);
  }
}

}  // namespace

void ConsoleWrite(std::string_view text) {
  std::fflush(stdout);
  WriteLocked(STD_OUTPUT_HANDLE, text);
}

void ConsoleWriteError(std::string_view text) {
  std::fflush(stdout);
  WriteLocked(STD_ERROR_HANDLE, text);
}

}  // namespace platform
