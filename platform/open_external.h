// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace platform {

/// Opens an http or https address in the desktop's browser (Linux: xdg-open; Windows: the
/// shell's "open"), without waiting for it. False when the address is not such an address or
/// it could not be handed to the browser.
bool OpenAddress(const std::string& address);

/// True when `address` is a plain http or https address with no blanks or control characters:
/// nothing else may reach the desktop's opener, which would also run local files and other
/// schemes.
bool IsWebAddress(const std::string& address);

}  // namespace platform
