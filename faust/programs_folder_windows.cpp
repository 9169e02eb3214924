// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdlib>

#include "faust/programs_folder.h"

namespace faust {

// Beside the updater's molt-hashes.
std::filesystem::path CompiledProgramsFolder(bool confined) {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (!local || !*local) return {};
  return std::filesystem::path(local) / "Tessary" / (confined ? "faust" : "faust-inprocess");
}

}  // namespace faust
