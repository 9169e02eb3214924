// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/command_line.h"

namespace platform {
namespace {

void AppendQuoted(std::string& out, const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    out += argument;
    return;
  }
  out += '"';
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there they are doubled, and the quote escaped.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
}

}  // namespace

std::string JoinCommandLine(const std::vector<std::string>& argv) {
  if (argv.empty()) return {};
  // The program's name is read up to its closing quote, without backslash rules; a file name
  // holds no quote.
  std::string line = '"' + argv[0] + '"';
  for (size_t k = 1; k < argv.size(); ++k) {
    line += ' ';
    AppendQuoted(line, argv[k]);
  }
  return line;
}

}  // namespace platform
