// SPDX-License-Identifier: GPL-3.0-or-later
#include "molt/replacement_file.h"

#include "common/path_text.h"

namespace Molt {

std::string TemporaryPrefix(const std::filesystem::path& target) {
  // Appended piece by piece: GCC 12 mistakes "." + name for overlapping copies.
  std::string prefix = ".";
  prefix += common::Utf8FromPath(target.filename());
  prefix += ".molt-";
  return prefix;
}

void RemoveStaleReplacements(const std::filesystem::path& target, std::chrono::seconds age) {
  const std::string prefix = TemporaryPrefix(target);
  const auto now = std::filesystem::file_time_type::clock::now();
  std::error_code error;
  for (std::filesystem::directory_iterator it(target.parent_path(), error), end;
       it != end && !error; it.increment(error)) {
    std::error_code statError;
    if (!common::Utf8FromPath(it->path().filename()).starts_with(prefix) ||
        !it->is_regular_file(statError))
      continue;
    const auto written = it->last_write_time(statError);
    if (!statError && now - written > age) std::filesystem::remove(it->path(), statError);
  }
}

}  // namespace Molt
