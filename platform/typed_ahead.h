// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace platform {

/// Keys typed while something else read the terminal (waiting for its answer to a question),
/// kept for the line editor to take before any new ones, so that typing ahead is not lost.
void KeepTypedAhead(std::string_view bytes);
/// The next kept byte, or -1 when none is kept.
int TakeTypedAhead();
bool HasTypedAhead();

}  // namespace platform
