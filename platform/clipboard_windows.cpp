// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/wide.h"
#include "platform/clipboard.h"

namespace platform {
namespace {

// Another program may hold the clipboard for a moment (a clipboard manager reading it).
bool OpenClipboardSoon() {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (OpenClipboard(nullptr)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

std::string CopyToClipboard(std::string_view text) {
  std::wstring wide = common::Wide(text);
  if (!OpenClipboardSoon()) return "not copied: the clipboard is in use by another program";
  EmptyClipboard();
  const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  bool handedOver = false;
  if (block) {
    if (void* target = GlobalLock(block)) {
      std::memcpy(target, wide.c_str(), bytes);
      GlobalUnlock(block);
      // From here the clipboard owns the block.
      handedOver = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    }
    if (!handedOver) GlobalFree(block);
  }
  CloseClipboard();
  return handedOver ? std::string() : "not copied: the clipboard did not take it";
}

}  // namespace platform
