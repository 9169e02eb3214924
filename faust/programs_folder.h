// SPDX-License-Identifier: GPL-3.0-or-later
// Where the engine keeps compiled programs between runs. The confined engine host and an
// engine inside Tessary itself keep theirs apart: the host, which compiles model code, may
// write its folder, and what it writes must never run unconfined.
#pragma once

#include <filesystem>

namespace faust {

/// The folder for compiled programs of the engine host (`confined`) or of an engine loaded
/// into Tessary itself; empty when the user has no cache folder.
std::filesystem::path CompiledProgramsFolder(bool confined);

}  // namespace faust
