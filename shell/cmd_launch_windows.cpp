// SPDX-License-Identifier: GPL-3.0-or-later
// In this order: the later Windows headers need what the first ones declare.
#include <windows.h>
#include <shellapi.h>

#include "common/wide.h"
#include "shell/cmd_launch.h"

const char kCmdModePrompt[] =
    "You are an expert cmd line tool assistant for Windows. For each direction you will be "
    "given, you return a json containing commands, parameters, comments like this:\n{\n"
    "\"commands\": [\n{\"cmd\": \"dir\",\"host\":\"cmd|powershell\", \"args\": "
    "[\"~/Downloads\"]},\n"
    "{\"cmd\": \"filter\",\"host\":\"cmd|powershell\", \"args\": [\"size > 100MB\"]},\n"
    "{\"cmd\": \"del\",\"host\":\"cmd|powershell\", \"args\": [\"*.*\",\"/q\"]}\n]\n}\n";

namespace {

// Started on this console, in `folder`, and waited for. Ctrl+C meanwhile reaches the program,
// and the control handler lets the session be.
bool RunAndWait(const std::string& commandLine, const std::string& folder) {
  // CreateProcessW may write into its command-line buffer, so the line is kept in a mutable wide
  // string and passed through data().
  std::wstring line = common::Wide(commandLine);
  std::wstring workFolder = common::Wide(folder);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  // With no application name, the first token of the line names the program; creation flags of 0
  // keep the child on this console, and an empty folder leaves it in this process's working
  // folder.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      workFolder.empty() ? nullptr : workFolder.c_str(), &startup, &started))
    return false;
  WaitForSingleObject(started.hProcess, INFINITE);
  // Both handles CreateProcessW returns are closed once the child has ended; its exit code is
  // never read, so true means only that it started.
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

}  // namespace

void RunThroughShell(const std::string& line, const std::string& folder) {
  // cmd.exe /c runs the line and then ends; the result is dropped, so a line that cannot start
  // says nothing.
  RunAndWait("cmd.exe /c " + line, folder);
}

bool RunProgramLine(const std::string& line, const std::string& folder) {
  // An empty line is refused before CreateProcessW ever sees it.
  return !line.empty() && RunAndWait(line, folder);
}

bool OpenWithDesktop(const std::string& line, const std::string&, const std::string& folder) {
  std::wstring target = common::Wide(line);
  std::wstring workFolder = common::Wide(folder);
  auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", target.c_str(), nullptr,
                    workFolder.empty() ? nullptr : workFolder.c_str(), SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32; any value up to 32 is an error code, so
  // only a larger one counts as taken.
  return result > 32;
}

bool IsAbsoluteLine(const std::string& line) {
  // A drive prefix is one ASCII letter followed by ':', so "C:\x" and also "C:x" count, while a
  // lone "C" is too short.
  const bool drive = line.size() >= 2 && line[1] == ':' &&
                     ((line[0] >= 'A' && line[0] <= 'Z') || (line[0] >= 'a' && line[0] <= 'z'));
  // A leading backslash or slash also counts, covering rooted paths such as "\x" and "/x".
  return drive || line.rfind('\\', 0) == 0 || line.rfind('/', 0) == 0;
}
