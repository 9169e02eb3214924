// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/path_text.h"

#include "common/utf8.h"

namespace common {

std::filesystem::path PathFromUtf8(std::string_view text) {
  // Ill-formed bytes would make the conversion throw; they become U+FFFD instead.
  std::string repaired = RepairUtf8(text);
  return std::filesystem::path(std::u8string(repaired.begin(), repaired.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace common
