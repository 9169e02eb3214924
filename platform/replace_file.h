// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace platform {

/// Called after each piece of a file is written with the bytes written so far; false gives
/// the write up.
using WriteProgress = std::function<bool(size_t written)>;

/// Writes `bytes` as the file `target`: into a temporary file beside it that is flushed to
/// disk and then put in the old file's place, so a crash never leaves half a file under the
/// name. A program running from the old file keeps it: on Linux the name moves to the new
/// file; on Windows a file in use cannot be replaced, and the write fails with it unchanged.
/// `executable` makes it runnable by everyone (mode 0755 rather than 0644 on Linux). False,
/// with the temporary file removed and `error` saying why, when anything fails or `progress`
/// gives up.
bool ReplaceFile(const std::filesystem::path& target, std::span<const unsigned char> bytes,
                 bool executable, const WriteProgress& progress = {}, std::string* error = nullptr);

}  // namespace platform
