// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include <string>

#include "molt/this_program.h"

namespace Molt {

std::filesystem::path RunningExecutable() {
  // Paths may be longer than MAX_PATH; the buffer grows until the name fits.
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    std::wstring name(size, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), size);
    if (length == 0) return {};
    if (length < size) return std::filesystem::path(name.substr(0, length));
  }
  return {};
}

bool UnderDebugger() { return IsDebuggerPresent() != 0; }

}  // namespace Molt
