// SPDX-License-Identifier: GPL-3.0-or-later
// Where compiled programs are kept between runs. Tessary grants this folder, and no more of
// its own cache, to the confined engine host.
#pragma once

#include <filesystem>

namespace faust_engine {

/// The folder for compiled programs, or empty when the user has no cache folder.
std::filesystem::path CompiledProgramsFolder();

}  // namespace faust_engine
