// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace platform {

/// `argv` as one Windows command line that the C runtime's parser (and CommandLineToArgvW)
/// splits back into exactly these arguments: the program's name always in quotes, the other
/// arguments quoted where they hold blanks or quotes, with backslashes doubled before a quote.
std::string JoinCommandLine(const std::vector<std::string>& argv);

}  // namespace platform
