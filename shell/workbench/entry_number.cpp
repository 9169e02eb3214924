// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/workbench/entry_number.h"

#include "common/terminal_text.h"
#include "platform/console.h"
#include "rack/workbench.h"

namespace {

// Every reply ends in a period added here, so callers pass their text without one.
void PrintRed(const std::string& text) { platform::ConsoleWrite("\x1b[31m" + text + ".\x1b[0m\r\n"); }

}  // namespace

// Whatever WorkbenchIndex returns is passed back unchanged; the switch only adds the red line for
// the problem it reported.
std::optional<size_t> EntryPosition(const std::string& word, size_t count, const EntryNames& names) {
  IndexProblem problem = IndexProblem::kNone;
  std::optional<size_t> position = WorkbenchIndex(word, count, &problem);
  switch (problem) {
    case IndexProblem::kNone:
      break;
    case IndexProblem::kNotANumber:
      // The word is the user's raw text, so it is made terminal-safe before being echoed.
      PrintRed("'" + common::TerminalSafeLine(word) + "' is not a number");
      break;
    case IndexProblem::kBelowOne:  // the word is a sign and digits: safe to echo
      PrintRed("No " + std::string(names.one) + " #" + word + ": " + std::string(names.many) +
               " are numbered from 1");
      break;
    case IndexProblem::kPastTheEnd:
      PrintRed(std::string(names.listing));
      break;
  }
  return position;
}

bool ArgumentsGiven(const std::vector<std::string>& words, std::initializer_list<std::string_view> names) {
  // words[0] is the command and words[1] its subcommand. For "/source render 2" with names
  // {"source number", "file"}, given is 1 and "No file given." is printed.
  const size_t given = words.size() < 2 ? 0 : words.size() - 2;
  if (given >= names.size()) return true;
  PrintRed("No " + std::string(names.begin()[given]) + " given");
  return false;
}

void SayMissing(std::string_view what, std::string_view of) {
  PrintRed("No " + std::string(what) + " given for " + common::TerminalSafeLine(of));
}
