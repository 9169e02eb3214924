// SPDX-License-Identifier: GPL-3.0-or-later
// Tessary's own folders in the user's profile, for what it keeps between runs.
#pragma once

#include <filesystem>

namespace platform {

/// Tessary's folder for what can be made again: "$XDG_CACHE_HOME/tessary" (default
/// "~/.cache/tessary"; empty without either) on Linux, "%LOCALAPPDATA%\Tessary" on Windows.
std::filesystem::path CacheFolder();

/// Tessary's folder for what cannot be made again but is no setting: "$XDG_STATE_HOME/tessary"
/// (default "~/.local/state/tessary"; empty without either) on Linux, "%LOCALAPPDATA%\Tessary"
/// on Windows.
std::filesystem::path StateFolder();

}  // namespace platform
