// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

/// Where the CLI is unpacked: the unpack folder's "copilot" ("copilot.exe" on Windows).
std::filesystem::path CopilotInstallPath();

/// Writes the embedded CLI to its install path, unless the file there already holds exactly
/// these bytes. Returns the path, or empty when this build carries no CLI or when it could
/// not be written and no earlier copy is there (then `problem` says why). An earlier copy
/// that could not be replaced (Windows: a CLI still runs from it) is used as it is.
std::string ExtractCopilot(std::string* problem = nullptr);

/// Stops an unpacking in progress (nothing is left behind) and makes later ones return
/// empty; for the end of the program.
void CancelExtraction();

/// The CLI to run: $TESSARY_COPILOT_CLI when set, else the embedded one (see ExtractCopilot).
std::string CopilotExecutable(std::string* problem = nullptr);
