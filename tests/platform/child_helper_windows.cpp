// SPDX-License-Identifier: GPL-3.0-or-later
// What the process tests start: tessary-test-child MODE FILE...
//   sleep            waits a minute
//   parent FILE      starts "sleep" as a child of its own (outside any job of ours), writes its
//                    process id to FILE, then waits
//   owner FILE       starts "sleep" as a platform::ChildProcess, writes its id, then waits
//   env FILE         writes its environment, one entry a line, to FILE
//   mark FILE        writes "started" to FILE
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/wide.h"
#include "platform/child_process.h"

namespace {

std::wstring Self() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

DWORD StartSleeper() {
  std::wstring line = L"\"" + Self() + L"\" sleep";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started))
    return 0;
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return started.dwProcessId;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring mode = argv[1];
  const std::filesystem::path file = argc > 2 ? argv[2] : L"";
  if (mode == L"sleep") {
    Sleep(60000);
  } else if (mode == L"parent") {
    std::ofstream(file) << StartSleeper();
    Sleep(60000);
  } else if (mode == L"owner") {
    platform::ChildProcess child({common::Narrow(Self()), "parent", common::Narrow(file.wstring())},
                                 platform::CurrentEnvironment());
    Sleep(60000);
  } else if (mode == L"env") {
    std::ofstream out(file);
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1)
      out << common::Narrow(entry) << "\n";
    FreeEnvironmentStringsW(block);
  } else if (mode == L"mark") {
    std::ofstream(file) << "started";
  }
  return 0;
}
