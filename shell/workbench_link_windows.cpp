// SPDX-License-Identifier: GPL-3.0-or-later
// The workbench (Faust, plug-ins, sound) is not part of Tessary for Windows yet: every command
// that needs it says so, and nothing pretends.
#include "platform/console.h"
#include "shell/workbench_link.h"

void SetWorkbenchHosts(std::function<void()>) {}

const WorkbenchCalls* Workbench(const std::string&) {
  platform::ConsoleWrite(
      "\x1b[31mThe Faust workbench cannot be loaded: it is not part of Tessary for Windows "
      "yet.\x1b[0m\r\n");
  return nullptr;
}

const WorkbenchCalls* LoadedWorkbench() { return nullptr; }

const std::string& WorkbenchModuleFile() {
  static const std::string none;
  return none;
}
