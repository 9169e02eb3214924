// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/workbench_link.h"

// Typing any of these commands loads the workbench on its first use; when it cannot be loaded,
// Workbench has already printed the reason in red, so the command still returns Handled.
CommandResult RunFaustCommand(const std::string& line, const Words& words) {
  const WorkbenchCalls* calls = Workbench();
  return calls ? calls->faustCommand(line, words) : Handled;
}

CommandResult RunVstCommand(const std::string& line, const Words& words) {
  const WorkbenchCalls* calls = Workbench();
  return calls ? calls->vstCommand(line, words) : Handled;
}

CommandResult RunSourceCommand(const std::string& line, const Words& words) {
  // On Windows, Workbench always returns null, so this always takes the Handled branch.
  const WorkbenchCalls* calls = Workbench();
  return calls ? calls->sourceCommand(line, words) : Handled;
}
