// SPDX-License-Identifier: GPL-3.0-or-later
// In this order: the later Windows headers need what the first ones declare.
#include <windows.h>
#include <shellapi.h>

#include "common/wide.h"
#include "platform/open_external.h"

namespace platform {

bool OpenAddress(const std::string& address) {
  if (!IsWebAddress(address)) return false;
  auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, L"open", common::Wide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

}  // namespace platform
