// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/debug.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace common {

void DebugLine(std::string_view text) {
  if (!std::getenv("TESSARY_DEBUG")) return;
  std::string line(text);
  line += "\n";
  // One write for the line: the C runtime on Windows writes an unbuffered stream's text a
  // character at a time otherwise.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace common
