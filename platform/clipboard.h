// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// Puts `text` on the clipboard: on Linux through the terminal (OSC 52, which most terminal
/// emulators and tmux honour) when it is short enough, and through wl-copy or xclip when a
/// desktop session has one installed; on Windows on the system's clipboard as Unicode text.
/// Returns what fell short, worded to follow "Response of N bytes ": empty when it was
/// copied.
std::string CopyToClipboard(std::string_view text);

}  // namespace platform
