// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdlib>

#include "faust/engine/cache_folder.h"

namespace faust_engine {

// Beside the updater's molt-hashes.
std::filesystem::path CompiledProgramsFolder() {
  if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local && *local) {
    return std::filesystem::path(local) / "Tessary" / "faust";
  }
  return {};
}

}  // namespace faust_engine
