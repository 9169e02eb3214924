// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdlib>

#include "faust/engine/cache_folder.h"

namespace faust_engine {

std::filesystem::path CompiledProgramsFolder() {
  // Only an absolute XDG_CACHE_HOME is used; an empty or relative one falls through to HOME, as
  // the XDG base directory rules require.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') {
    return std::filesystem::path(cache) / "tessary" / "faust";
  }
  if (const char* home = std::getenv("HOME"); home && *home == '/') {
    return std::filesystem::path(home) / ".cache" / "tessary" / "faust";
  }
  // Empty when neither variable holds an absolute path.
  return {};
}

}  // namespace faust_engine
