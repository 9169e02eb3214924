// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace Molt {

/// The file this process runs; empty when the system does not say.
std::filesystem::path RunningExecutable();

/// Whether a debugger is attached to this process.
bool UnderDebugger();

}  // namespace Molt
