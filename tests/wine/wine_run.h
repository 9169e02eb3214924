// SPDX-License-Identifier: GPL-3.0-or-later
// Running the Windows build's programs under Wine from the Linux tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace wine_support {

/// The Windows build folder (build-windows), where tessary.exe and the test programs are.
std::string WindowsBuild();

/// The command line that runs the Windows program `exe` (a path of this machine) under Wine
/// in the Windows build's prefix, with `args`.
std::vector<std::string> WineCommand(const std::string& exe,
                                     const std::vector<std::string>& args = {});

/// tessary.exe with `args`, under Wine.
std::vector<std::string> TessaryCommand(const std::vector<std::string>& args = {});

/// What a reader of the terminal sees of a program's output under Wine: Wine's console draws
/// the screen itself, so lines come in pieces between its cursor moves. Those moves and the
/// carriage returns are left out, a move to the right becomes the blanks it skips, and the
/// colour sequences stay.
std::string Seen(const std::string& output);

/// How a Windows program under Wine names the file `path` of this machine: on drive Z:.
std::string WinePath(const std::string& path);

/// Runs a Windows program to its end with `environment` ("NAME=value") added; what it wrote
/// on its standard output, or nothing when it could not be run or failed.
std::optional<std::string> RunToEnd(const std::vector<std::string>& command,
                                    const std::vector<std::string>& environment = {});

/// The stored sign-in token as tessary.exe reads it (empty when there is none), and its
/// removal, through the credential probe.
std::string StoredToken();
void DeleteStoredToken();

}  // namespace wine_support
