// SPDX-License-Identifier: GPL-3.0-or-later
// Paths to and from the UTF-8 text the program keeps everywhere. A path's own narrow form is
// the system's code page on Windows, not UTF-8: these are the only conversions to use.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace common {

std::filesystem::path PathFromUtf8(std::string_view text);

std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace common
