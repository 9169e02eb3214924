// SPDX-License-Identifier: GPL-3.0-or-later
#include "faust/programs_folder.h"

#include "platform/user_folders.h"

namespace faust {

// An empty cache folder is returned as it is, so callers get no folder instead of a bare relative
// subfolder name.
std::filesystem::path CompiledProgramsFolder(bool confined) {
  const std::filesystem::path cache = platform::CacheFolder();
  return cache.empty() ? cache : cache / (confined ? "faust" : "faust-inprocess");
}

}  // namespace faust
