// SPDX-License-Identifier: GPL-3.0-or-later
#include "molt/replacement_file.h"

#include "common/path_text.h"

namespace Molt {

namespace {

// Sits between the target's name and the random tail; TargetOfTemporary splits on its last
// occurrence.
constexpr std::string_view kMarker = ".molt-";

// "program" of ".program.molt-1f2e", or empty for a name that is no temporary file.
std::string TargetOfTemporary(const std::string& name) {
  const std::size_t marker = name.rfind(kMarker);
  // The marker must start at index 2 or later so the target keeps at least one character:
  // ".molt-ab" gives empty, ".a.molt-ab" gives "a".
  if (name.size() < 2 || name[0] != '.' || marker == std::string::npos || marker < 2) return {};
  return name.substr(1, marker - 1);
}

}  // namespace

// Builds ".name.molt-", the exact shape TargetOfTemporary takes apart.
std::string TemporaryPrefix(const std::filesystem::path& target) {
  // Appended piece by piece: GCC 12 mistakes "." + name for overlapping copies.
  std::string prefix = ".";
  prefix += common::Utf8FromPath(target.filename());
  prefix += kMarker;
  return prefix;
}


void RemoveStaleReplacements(const std::filesystem::path& target, std::chrono::seconds age) {
  const std::string name = common::Utf8FromPath(target.filename());
  RemoveStaleReplacementsIn(target.parent_path(), [&](const std::string& n) { return n == name; }, age);
}

void RemoveStaleReplacementsIn(const std::filesystem::path& folder,
                               const std::function<bool(const std::string& name)>& ours,
                               std::chrono::seconds age) {
  const auto now = std::filesystem::file_time_type::clock::now();
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; it != end && !error;
       it.increment(error)) {
    std::error_code statError;
    const std::string target = TargetOfTemporary(common::Utf8FromPath(it->path().filename()));
    // Skips names that are not temporary files, targets `ours` rejects, and anything that is not a
    // regular file or whose type cannot be read.
    if (target.empty() || !ours(target) || !it->is_regular_file(statError)) continue;
    const BeingWritten writing = StillBeingWritten(it->path());
    if (writing == BeingWritten::kYes) continue;
    const auto written = it->last_write_time(statError);
    // kNo removes at once whatever the age. kCannotTell removes only a file whose time was read
    // and is older than `age`: with 10 minutes, one written 11 minutes ago goes, one written 5
    // minutes ago stays.
    if (writing == BeingWritten::kCannotTell && (statError || now - written <= age)) continue;
    std::filesystem::remove(it->path(), statError);
  }
}

}  // namespace Molt
