// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/text.h"
#include "platform/open_external.h"

namespace platform {

bool IsWebAddress(const std::string& address) {
  std::string lower = common::ToLowerAscii(address.substr(0, 8));
  if (lower.rfind("https://", 0) != 0 && lower.rfind("http://", 0) != 0) return false;
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace platform
