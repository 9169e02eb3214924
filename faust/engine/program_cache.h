// SPDX-License-Identifier: GPL-3.0-or-later
// Each text is compiled once: programs are kept by a key of the code, the compile options and
// the engine's build, in memory and on disk, so a repeated snippet, a rack entry compiled
// again and a restarted engine host skip the compile.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "faust/engine/program.h"

namespace faust_engine {

/// Where programs are kept on disk from now on; empty (as before any call) keeps them in
/// memory only, as a saved bundle in another host does.
void SetProgramsFolder(const std::filesystem::path& folder);

/// As CompileProgram, answered from the caches when the same code was compiled before.
std::shared_ptr<const Program> CompileCached(const std::string& code, const std::string& name,
                                             std::string* error);

}  // namespace faust_engine
