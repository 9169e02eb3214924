// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdlib>

#include "faust/programs_folder.h"

namespace faust {

std::filesystem::path CompiledProgramsFolder(bool confined) {
  std::filesystem::path cache;
  // XDG_CACHE_HOME is used only when it holds an absolute path; an empty or relative value falls
  // through to HOME.
  if (const char* own = std::getenv("XDG_CACHE_HOME"); own && *own == '/') {
    cache = own;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    cache = std::filesystem::path(home) / ".cache";
  } else {
    // Without an absolute cache or home folder there is nowhere to keep programs.
    return {};
  }
  return cache / "tessary" / (confined ? "faust" : "faust-inprocess");
}

}  // namespace faust
